#include "editor/tools/object_feedback.h"

ZR_IMPLEMENT_CLASS(CZRObjectFeedback, CZRThreadable, "CZRObjectFeedback")
