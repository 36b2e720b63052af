// value_list.h -- a singly linked list of pointer-sized values.
//
// Values are plain numbers to the list; callers often store pointers in them. Each value lives
// in a node of its own. A list is sorted or not from its construction:
// - unsorted: Add pushes at the head, Append at the tail;
// - sorted without a compare callback: values ascend as unsigned numbers, and a value equal to
//   some already held goes behind them (equal values keep their arrival order);
// - sorted with a compare callback: a value goes before the first value that does not compare
//   below it, so it lands in front of its equals.
// The delete callback, when set, is called with a value whenever a node leaves the list
// (Remove, RemoveNode, PopFront, destruction). A value of 0 doubles as "none" in the answers of
// GetAt, First, Next and PopFront.
//
// Not locked; one thread per list.
#pragma once

#include <cstddef>
#include <cstdint>

class CValueList {
public:
    // Answers < 0, 0 or > 0 (the full int counts here).
    using CompareFn = int (*)(uintptr_t a, uintptr_t b);
    using DeleteFn = void (*)(uintptr_t value);

    struct Node {
        uintptr_t value;
        Node* next;
    };

    explicit CValueList(bool sorted = false, CompareFn compare = nullptr, DeleteFn onDelete = nullptr);
    CValueList(const CValueList&) = delete;
    CValueList& operator=(const CValueList&) = delete;
    // Removes every node, calling the delete callback with each value.
    virtual ~CValueList();

    // Inserts as the list's order says (see above). Answers the value.
    virtual uintptr_t Add(uintptr_t value);
    // Unlinks and frees the node when it belongs to this list (calling the delete callback with
    // its value); a node of another list is left alone.
    virtual void RemoveNode(Node* node);
    // Removes the first node holding the value (with a compare callback: the first that
    // compares equal). When a delete callback is set it is called with the value given here
    // and the answer is 0; otherwise the answer is the value. 0 when not found.
    virtual uintptr_t Remove(uintptr_t value);
    // The i-th value, or 0 past the end.
    virtual uintptr_t GetAt(size_t index) const;
    // Removes the head node (calling the delete callback with its value) and answers its
    // value; 0 when the list is empty.
    virtual uintptr_t PopFront();

    // Appends at the tail of an unsorted, non-empty list; otherwise the same as Add.
    uintptr_t Append(uintptr_t value);

    // Iteration with the list's one cursor; both answer 0 at the end. Removing values while
    // iterating is safe: the cursor always refers to the node Next will answer.
    uintptr_t First();
    uintptr_t Next();

    size_t Count() const { return m_Count; }
    bool IsSorted() const { return m_Sorted; }
    Node* Head() const { return m_Head; }

private:
    void Unlink(Node* prev, Node* node);

    CompareFn m_Compare;
    DeleteFn m_Delete;
    size_t m_Count = 0;
    Node* m_Head = nullptr;
    Node* m_Cursor = nullptr;  // the node Next answers next
    bool m_Sorted;
};
