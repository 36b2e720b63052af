// object_feedback.h -- the base of the editor's and the interface's feedback objects.
// The editor's object-placing tools derive from their window base first and from this second.
#pragma once

#include "object/threadable.h"

class CZRObjectFeedback : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRObjectFeedback() = default;
    explicit CZRObjectFeedback(CZRThreadManager* scheduler) : CZRThreadable(scheduler, true, false) {}
};
