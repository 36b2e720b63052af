// Stand-in persistent classes for the object model's tests, registered under test class ids.
#pragma once

#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persistent.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// A graph node: two references that it does not own.
class CTestNode : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    void Persist(CZRPersistStream& s) override;
    int32_t value = 0;
    std::string name;
    CTestNode* a = nullptr;
    CTestNode* b = nullptr;
};

class CTestMember : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    void Persist(CZRPersistStream& s) override;
    int32_t inner = 0;
};

// One field of every value kind.
class CTestAll : public CHandleObject {
    ZR_DECLARE_CLASS()
public:
    ~CTestAll() override { std::free(text); }
    void Persist(CZRPersistStream& s) override;
    int8_t c = 0;
    uint8_t by = 0;
    uint16_t w = 0;
    uint16_t h = 0;
    float f = 0;
    uint32_t dw = 0;
    int32_t i = 0;
    int32_t e = 0;
    struct {
        int32_t x = 0, y = 0;
    } pt;
    uint8_t mem[5] = {};
    std::string str;
    char* text = nullptr;
    CTestMember member;
    CTestNode* node = nullptr;
};

constexpr uint16_t kTestNodeId = kFirstTestClassId;
constexpr uint16_t kTestAllId = kFirstTestClassId + 1;

// Objects made by the test factories; freed by ResetTestArena.
std::vector<std::unique_ptr<CZRPersistent>>& TestArena();
void ResetTestArena();
// A fresh registry with the object model's classes and the test classes.
void RegisterTestClasses();

// Runs one root through a save stream into memory; answers the error name, bytes in `out`.
ErrName SaveToBytes(CZRPersistent* root, std::string* out);
// Loads one root object reference from bytes.
ErrName LoadFromBytes(const std::string& bytes, CZRPersistent** root);
