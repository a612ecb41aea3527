// Ordered containers: one operation record (ADT) over two kinds, a sorted
// singly linked list and a red-black tree. Elements are the user's pointers;
// equal keys keep their insertion order and searches find the earliest.
#pragma once

// Container kinds for ADT_Init; any kind other than ADT_RB gives a list.
enum { ADT_LIST = 1, ADT_RB = 2 };

// Negative when a belongs before b, 0 when equal, positive after. a is the
// new data (insert) or the search key (search, delete); b an element's data.
typedef int (*ADT_Compare)(const void *a, const void *b);
// Called with the data of every element a delete removes.
typedef void (*ADT_Free)(void *data);

struct ADT;

// The operation record: a kind and twelve slots. Roots and nodes are opaque
// handles (void *); a root starts as nullptr and every operation that can
// change the structure returns the new root.
struct ADT {
    int kind;
    void *(*Data)(void *node);
    void *(*Insert)(void *root, void *data, ADT_Compare compare);
    void *(*Search)(void *root, const void *key, ADT_Compare compare);
    void *(*Minimum)(void *root);
    void *(*Successor)(void *node);
    void *(*GetNum)(void *root, int n);
    void *(*GetNumData)(void *root, int n);
    int (*Count)(void *root);
    void *(*Pop)(void **root, ADT *adt, ADT_Compare compare);
    void *(*Delete)(void *root, const void *key, ADT_Compare compare, ADT_Free release);
    void (*DeleteADT)(void *root);
    void (*DeleteAll)(void *root, ADT_Free release);
};

// Node layouts, exposed for diagnostics and tests; users treat nodes as opaque.
struct ListNode {
    ListNode *next;
    void *data;
};

enum { RB_RED = 0, RB_BLACK = 1 };

struct RbNode {
    RbNode *left;
    RbNode *right;
    RbNode *parent;
    int colour;
    void *data;
};

void ADT_Init(int kind, ADT *adt);
// The free function that keeps the data.
void NoWayInDel(void *data);
// Removes and returns the first element's data (nullptr when empty).
void *ADT_Pop(void **root, ADT *adt, ADT_Compare compare);

void *List_Data(void *node);
void *List_Insert(void *root, void *data, ADT_Compare compare);
void *List_Search(void *root, const void *key, ADT_Compare compare);
void *List_Minimum(void *root);
void *List_Successor(void *node);
void *List_GetNum(void *root, int n);
void *List_GetNumData(void *root, int n);
int List_Count(void *root);
void *List_Delete(void *root, const void *key, ADT_Compare compare, ADT_Free release);
void List_DeleteADT(void *root);
void List_DeleteAll(void *root, ADT_Free release);

void *Rb_Data(void *node);
void *Rb_Insert(void *root, void *data, ADT_Compare compare);
void *Rb_Search(void *root, const void *key, ADT_Compare compare);
void *Rb_Minimum(void *root);
void *Rb_Successor(void *node);
void *Rb_GetNum(void *root, int n);
void *Rb_GetNumData(void *root, int n);
int Rb_Count(void *root);
void *Rb_Delete(void *root, const void *key, ADT_Compare compare, ADT_Free release);
void Rb_DeleteADT(void *root);
void Rb_DeleteAll(void *root, ADT_Free release);

// Tree internals; each takes the current root and returns the new root.
RbNode *Tree_Insert(RbNode *root, RbNode *node, ADT_Compare compare);
RbNode *Rb_Left_Rotate(RbNode *root, RbNode *x);
RbNode *Rb_Right_Rotate(RbNode *root, RbNode *x);
RbNode *Rb_Delete_Fixup(RbNode *root, RbNode *x, RbNode *xparent);
