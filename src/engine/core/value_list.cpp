/*
 * Keeps values in a singly linked chain with a head, a count and one iteration cursor. Adding
 * finds a predecessor and links a new node behind it, or at the head when there is none. The
 * member functions that remove a node share one unlink step, which also keeps the cursor valid,
 * while the destructor empties the chain itself. Delete callbacks run after the node has been
 * unlinked and freed.
 */
#include "engine/core/value_list.h"

CValueList::CValueList(bool sorted, CompareFn compare, DeleteFn onDelete)
    : m_Compare(compare), m_Delete(onDelete), m_Sorted(sorted) {}

CValueList::~CValueList() {
    while (m_Head) {
        Node* node = m_Head;
        m_Head = node->next;
        // The value is saved because the callback runs after its node is gone, when the head
        // already points at the rest.
        uintptr_t value = node->value;
        delete node;
        if (m_Delete) m_Delete(value);
    }
    m_Count = 0;
    m_Cursor = nullptr;
}

uintptr_t CValueList::Add(uintptr_t value) {
    Node* node = new Node{value, nullptr};
    Node* prev = nullptr;
    if (m_Sorted) {
        Node* at = m_Head;
        if (m_Compare) {
            // Stops at the first equal value, so the new one lands in front; the loop below uses
            // <= and passes equal values instead.
            while (at && m_Compare(value, at->value) > 0) {
                prev = at;
                at = at->next;
            }
        } else {
            while (at && at->value <= value) {
                prev = at;
                at = at->next;
            }
        }
    }
    // No predecessor means the new node becomes the head, which covers an empty list, an unsorted
    // one and a new smallest value.
    if (prev) {
        node->next = prev->next;
        prev->next = node;
    } else {
        node->next = m_Head;
        m_Head = node;
    }
    ++m_Count;
    return value;
}

uintptr_t CValueList::Append(uintptr_t value) {
    // Past this line the list has at least one node, so the tail walk cannot start from null. The
    // walk visits every node, so each append costs time in proportion to the count.
    if (m_Sorted || !m_Head) return Add(value);
    Node* tail = m_Head;
    while (tail->next) tail = tail->next;
    tail->next = new Node{value, nullptr};
    ++m_Count;
    return value;
}

void CValueList::Unlink(Node* prev, Node* node) {
    if (prev) prev->next = node->next;
    else m_Head = node->next;
    // Must happen before the delete, or the cursor would point into freed memory and the next call
    // of Next would read it.
    if (m_Cursor == node) m_Cursor = node->next;
    --m_Count;
    delete node;
}

void CValueList::RemoveNode(Node* node) {
    Node* prev = nullptr;
    for (Node* at = m_Head; at; prev = at, at = at->next) {
        // Compares addresses only and reads the node's value after finding it in this list.
        if (at != node) continue;
        uintptr_t value = node->value;
        Unlink(prev, node);
        if (m_Delete) m_Delete(value);
        return;
    }
}

uintptr_t CValueList::Remove(uintptr_t value) {
    Node* prev = nullptr;
    for (Node* at = m_Head; at; prev = at, at = at->next) {
        // The given value is the first operand, in the same order as in Add.
        bool match = m_Compare ? m_Compare(value, at->value) == 0 : at->value == value;
        if (!match) continue;
        Unlink(prev, at);
        if (m_Delete) {
            m_Delete(value);
            return 0;
        }
        return value;
    }
    return 0;
}

uintptr_t CValueList::GetAt(size_t index) const {
    Node* at = m_Head;
    for (; at && index > 0; --index) at = at->next;
    return at ? at->value : 0;
}

uintptr_t CValueList::PopFront() {
    Node* node = m_Head;
    if (!node) return 0;
    uintptr_t value = node->value;
    Unlink(nullptr, node);
    if (m_Delete) m_Delete(value);
    return value;
}

uintptr_t CValueList::First() {
    m_Cursor = m_Head;
    return Next();
}

uintptr_t CValueList::Next() {
    Node* node = m_Cursor;
    if (!node) return 0;
    // Moves on before answering, so the caller may remove the value it has just received.
    m_Cursor = node->next;
    return node->value;
}
