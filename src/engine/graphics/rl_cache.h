// rl_cache.h -- the resource cache's hold on the resource loader chain.
// The application installs the chain at start-up: each new loader takes the previously installed
// one as its next (TakeLoader, then SetLoader). The cache owns the head.
#pragma once

#include "engine/core/resource_loader.h"

#include <memory>

class CRLCache {
public:
    void SetLoader(std::unique_ptr<CRL> loader) { m_Loader = std::move(loader); }
    std::unique_ptr<CRL> TakeLoader() { return std::move(m_Loader); }
    CRL* GetLoader() const { return m_Loader.get(); }

private:
    std::unique_ptr<CRL> m_Loader;
};

// The global cache, made on first use.
CRLCache* GetRLCache();
// Drops the cache and its chain; for shut-down and tests.
void DeleteRLCache();
