// Ordered containers: sorted singly linked list and red-black tree behind
// one operation record.
#include "core/adt.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Only prints. The callers then return the root they were given, so a failed insert leaves the
// structure unchanged and the element is not added.
void ReportNoNode(void)
{
    fputs("ERROR: unable to allocate container node.\n", stderr);
}

}  // namespace

// A release callback that does nothing: deletes with it free nodes but leave the data to its
// owner.
void NoWayInDel(void *)
{
}

// ---------------------------------------------------------------- lists

void *List_Data(void *node)
{
    // A null node gives nullptr, so Data(Search(...)) is nullptr when the search finds nothing.
    return node ? static_cast<ListNode *>(node)->data : nullptr;
}

void *List_Insert(void *root, void *data, ADT_Compare compare)
{
    ListNode *head = static_cast<ListNode *>(root);
    ListNode *node = static_cast<ListNode *>(malloc(sizeof(ListNode)));
    if (!node) {
        ReportNoNode();
        return root;
    }
    node->data = data;
    node->next = nullptr;
    if (!head)
        return node;
    // Only data strictly before the head becomes the new head; data equal to the head goes after
    // it.
    if (compare(data, head->data) < 0) {
        node->next = head;
        return node;
    }
    // Behind every element that compares equal or less: equal keys stay in
    // insertion order.
    ListNode *p = head;
    // Worked example: inserting 3 into 1,3,3,5 stops after the second 3 and links the new node
    // before 5.
    while (p->next && compare(data, p->next->data) >= 0)
        p = p->next;
    node->next = p->next;
    p->next = node;
    return head;
}

void *List_Search(void *root, const void *key, ADT_Compare compare)
{
    // A null key returns nullptr without calling compare.
    if (!key)
        return nullptr;
    for (ListNode *p = static_cast<ListNode *>(root); p; p = p->next) {
        int r = compare(key, p->data);
        if (r == 0)
            return p;
        // The list is sorted, so once the key sorts before an element, no later element can equal
        // it.
        if (r < 0)
            return nullptr;
    }
    return nullptr;
}

void *List_Minimum(void *root)
{
    // The list is kept sorted, so its head is the minimum.
    return root;
}

void *List_Successor(void *node)
{
    return node ? static_cast<ListNode *>(node)->next : nullptr;
}

// Zero-based position. A negative n, or n at or past the count, gives nullptr. Worked example: n =
// 2 on a list of three gives the third node.
void *List_GetNum(void *root, int n)
{
    if (n < 0)
        return nullptr;
    ListNode *p = static_cast<ListNode *>(root);
    while (p && n-- > 0)
        p = p->next;
    return p;
}

void *List_GetNumData(void *root, int n)
{
    return List_Data(List_GetNum(root, n));
}

int List_Count(void *root)
{
    int n = 0;
    for (ListNode *p = static_cast<ListNode *>(root); p; p = p->next)
        n++;
    return n;
}

// Unlinks node (which must be in the list) and frees it; returns the new head.
static ListNode *ListUnlink(ListNode *head, ListNode *node)
{
    // A node not found in the list is left in place and not freed.
    if (head == node) {
        head = node->next;
    } else {
        ListNode *p = head;
        while (p && p->next != node)
            p = p->next;
        if (!p)
            return head;
        p->next = node->next;
    }
    free(node);
    return head;
}

// Removes only the first element equal to key, calling release on its data before freeing the
// node. The walk stops early at the first element that sorts after key.
void *List_Delete(void *root, const void *key, ADT_Compare compare, ADT_Free release)
{
    ListNode *head = static_cast<ListNode *>(root);
    if (!head)
        return root;
    if (compare(key, head->data) == 0) {
        release(head->data);
        return ListUnlink(head, head);
    }
    for (ListNode *p = head; p->next; p = p->next) {
        int r = compare(key, p->next->data);
        if (r < 0)
            break;
        if (r == 0) {
            ListNode *found = p->next;
            release(found->data);
            p->next = found->next;
            free(found);
            break;
        }
    }
    return head;
}

// Frees nodes only; the data pointers stay with their owner.
void List_DeleteADT(void *root)
{
    ListNode *p = static_cast<ListNode *>(root);
    while (p) {
        ListNode *next = p->next;
        free(p);
        p = next;
    }
}

// Releases data from the last element to the first. Reversing the links in place needs no extra
// memory and no recursion.
void List_DeleteAll(void *root, ADT_Free release)
{
    // Last element first: reverse the links, then walk.
    ListNode *reversed = nullptr;
    ListNode *p = static_cast<ListNode *>(root);
    while (p) {
        ListNode *next = p->next;
        p->next = reversed;
        reversed = p;
        p = next;
    }
    while (reversed) {
        ListNode *next = reversed->next;
        release(reversed->data);
        free(reversed);
        reversed = next;
    }
}

// ---------------------------------------------------------------- trees

static int Colour(const RbNode *x)
{
    // Null children count as black leaves, as the red-black rules require.
    return x ? x->colour : RB_BLACK;
}

void *Rb_Data(void *node)
{
    return node ? static_cast<RbNode *>(node)->data : nullptr;
}

// Precondition: x has a right child y. y takes x's place under x's parent (or as root), x becomes
// y's left child, and y's old left subtree becomes x's right. In-order sequence is unchanged.
RbNode *Rb_Left_Rotate(RbNode *root, RbNode *x)
{
    RbNode *y = x->right;
    x->right = y->left;
    if (y->left)
        y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
    return root;
}

// Mirror of the left rotation: x's left child takes its place.
RbNode *Rb_Right_Rotate(RbNode *root, RbNode *x)
{
    RbNode *y = x->left;
    x->left = y->right;
    if (y->right)
        y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
    return root;
}

// Plain binary-search insert without rebalancing. Equal keys go right, so a later equal element
// comes after earlier ones in order. An empty tree gets node as its root.
RbNode *Tree_Insert(RbNode *root, RbNode *node, ADT_Compare compare)
{
    RbNode *parent = nullptr;
    RbNode *x = root;
    bool right = false;
    while (x) {
        parent = x;
        right = compare(node->data, x->data) >= 0;
        x = right ? x->right : x->left;
    }
    node->parent = parent;
    node->left = node->right = nullptr;
    if (!parent)
        return node;
    if (right)
        parent->right = node;
    else
        parent->left = node;
    return root;
}

// New nodes start red; the loop then repairs any red node with a red parent, working up toward the
// root.
void *Rb_Insert(void *rootp, void *data, ADT_Compare compare)
{
    RbNode *root = static_cast<RbNode *>(rootp);
    RbNode *x = static_cast<RbNode *>(malloc(sizeof(RbNode)));
    if (!x) {
        ReportNoNode();
        return rootp;
    }
    x->data = data;
    x->colour = RB_RED;
    root = Tree_Insert(root, x, compare);
    while (x != root && x->parent->colour == RB_RED) {
        RbNode *p = x->parent;
        RbNode *g = p->parent;  // exists: a red node is never the root
        if (p == g->left) {
            RbNode *uncle = g->right;
            // Red uncle: parent and uncle turn black and the grandparent red. The check then moves
            // two levels up.
            if (Colour(uncle) == RB_RED) {
                p->colour = RB_BLACK;
                uncle->colour = RB_BLACK;
                g->colour = RB_RED;
                x = g;
            } else {
                // x is an inner child: a rotation at the parent turns it into an outer child. The
                // rotation at the grandparent below then settles the fix.
                if (x == p->right) {
                    x = p;
                    root = Rb_Left_Rotate(root, x);
                    p = x->parent;
                }
                p->colour = RB_BLACK;
                g->colour = RB_RED;
                root = Rb_Right_Rotate(root, g);
            }
        } else {
            RbNode *uncle = g->left;
            if (Colour(uncle) == RB_RED) {
                p->colour = RB_BLACK;
                uncle->colour = RB_BLACK;
                g->colour = RB_RED;
                x = g;
            } else {
                if (x == p->left) {
                    x = p;
                    root = Rb_Right_Rotate(root, x);
                    p = x->parent;
                }
                p->colour = RB_BLACK;
                g->colour = RB_RED;
                root = Rb_Left_Rotate(root, g);
            }
        }
    }
    // The root may have turned red in the loop; making it black keeps every path's black count
    // equal.
    root->colour = RB_BLACK;
    return root;
}

void *Rb_Search(void *root, const void *key, ADT_Compare compare)
{
    RbNode *x = static_cast<RbNode *>(root);
    while (x) {
        int r = compare(key, x->data);
        if (r == 0)
            break;
        x = r > 0 ? x->right : x->left;
    }
    if (!x)
        return nullptr;
    // An earlier equal element can only be in the left subtree.
    RbNode *found = x;
    RbNode *y = x->left;
    // Keeps the latest equal node and continues left; unequal nodes steer by the comparison. The
    // walk therefore ends at the earliest equal element. Worked example: keys 5,5,5 inserted in
    // turn form a balanced tree with the second 5 at the root, and the first 5 is found in its
    // left subtree.
    while (y) {
        int r = compare(key, y->data);
        if (r == 0) {
            found = y;
            y = y->left;
        } else {
            y = r > 0 ? y->right : y->left;
        }
    }
    return found;
}

static RbNode *TreeMinimum(RbNode *x)
{
    if (x)
        while (x->left)
            x = x->left;
    return x;
}

void *Rb_Minimum(void *root)
{
    return TreeMinimum(static_cast<RbNode *>(root));
}

// With a right subtree, the successor is that subtree's minimum. Otherwise climb until arriving
// from a left child. The last element gives nullptr.
void *Rb_Successor(void *node)
{
    RbNode *x = static_cast<RbNode *>(node);
    if (!x)
        return nullptr;
    if (x->right)
        return TreeMinimum(x->right);
    RbNode *y = x->parent;
    while (y && x == y->right) {
        x = y;
        y = y->parent;
    }
    return y;
}

// No subtree sizes are stored, so position n is reached by n successor steps from the minimum.
void *Rb_GetNum(void *root, int n)
{
    if (n < 0)
        return nullptr;
    void *x = Rb_Minimum(root);
    while (x && n-- > 0)
        x = Rb_Successor(x);
    return x;
}

void *Rb_GetNumData(void *root, int n)
{
    return Rb_Data(Rb_GetNum(root, n));
}

// Visits every node, so counting costs a full walk.
int Rb_Count(void *root)
{
    int n = 0;
    for (void *x = Rb_Minimum(root); x; x = Rb_Successor(x))
        n++;
    return n;
}

// x may be null where a removed black node left no child, so its parent comes in xparent. The loop
// carries the missing black up the tree, or ends it with recolouring and rotations. Setting x to
// root leaves the loop.
RbNode *Rb_Delete_Fixup(RbNode *root, RbNode *x, RbNode *xparent)
{
    while (x != root && Colour(x) == RB_BLACK) {
        if (x == xparent->left) {
            RbNode *w = xparent->right;
            // Red sibling: a rotation makes the sibling black so the later cases apply.
            if (Colour(w) == RB_RED) {
                w->colour = RB_BLACK;
                xparent->colour = RB_RED;
                root = Rb_Left_Rotate(root, xparent);
                w = xparent->right;
            }
            // Sibling with two black children: it turns red and the shortage moves up to the
            // parent.
            if (Colour(w->left) == RB_BLACK && Colour(w->right) == RB_BLACK) {
                w->colour = RB_RED;
                x = xparent;
                xparent = x->parent;
            } else {
                // Near child red, far child black: rotating at the sibling makes its far child red
                // for the final rotation.
                if (Colour(w->right) == RB_BLACK) {
                    w->left->colour = RB_BLACK;
                    w->colour = RB_RED;
                    root = Rb_Right_Rotate(root, w);
                    w = xparent->right;
                }
                w->colour = xparent->colour;
                xparent->colour = RB_BLACK;
                w->right->colour = RB_BLACK;
                root = Rb_Left_Rotate(root, xparent);
                x = root;
            }
        } else {
            RbNode *w = xparent->left;
            if (Colour(w) == RB_RED) {
                w->colour = RB_BLACK;
                xparent->colour = RB_RED;
                root = Rb_Right_Rotate(root, xparent);
                w = xparent->left;
            }
            if (Colour(w->right) == RB_BLACK && Colour(w->left) == RB_BLACK) {
                w->colour = RB_RED;
                x = xparent;
                xparent = x->parent;
            } else {
                if (Colour(w->left) == RB_BLACK) {
                    w->right->colour = RB_BLACK;
                    w->colour = RB_RED;
                    root = Rb_Left_Rotate(root, w);
                    w = xparent->left;
                }
                w->colour = xparent->colour;
                xparent->colour = RB_BLACK;
                w->left->colour = RB_BLACK;
                root = Rb_Right_Rotate(root, xparent);
                x = root;
            }
        }
    }
    // Colouring x black absorbs the shortage when x is red, and keeps the root black.
    if (x)
        x->colour = RB_BLACK;
    return root;
}

// Removes node z from the tree and frees a node; returns the new root. With
// two children z keeps its place and takes its successor's data, which keeps
// the order of equal keys.
static RbNode *RbUnlink(RbNode *root, RbNode *z)
{
    // y is the node physically removed: z itself when it has at most one child, else z's in-order
    // successor. That successor has no left child.
    RbNode *y = (z->left && z->right) ? TreeMinimum(z->right) : z;
    RbNode *x = y->left ? y->left : y->right;
    RbNode *xparent = y->parent;
    if (x)
        x->parent = xparent;
    if (!xparent)
        root = x;
    else if (y == xparent->left)
        xparent->left = x;
    else
        xparent->right = x;
    // The successor is next to z in order, so moving its data into z's place keeps the order of
    // equal keys.
    if (y != z)
        z->data = y->data;
    // Only a black node's removal changes black heights.
    if (y->colour == RB_BLACK)
        root = Rb_Delete_Fixup(root, x, xparent);
    // The node freed is y; when z had two children, z's node now holds the successor's data.
    free(y);
    return root;
}

// Releases the data of the earliest equal element, then unlinks it. A missing key changes nothing.
void *Rb_Delete(void *root, const void *key, ADT_Compare compare, ADT_Free release)
{
    RbNode *z = static_cast<RbNode *>(Rb_Search(root, key, compare));
    if (!z)
        return root;
    release(z->data);
    return RbUnlink(static_cast<RbNode *>(root), z);
}

void Rb_DeleteADT(void *root)
{
    Rb_DeleteAll(root, NoWayInDel);
}

// Post-order, so each node is freed only after both its subtrees.
void Rb_DeleteAll(void *root, ADT_Free release)
{
    // Post-order; the depth is bounded by the balance.
    RbNode *x = static_cast<RbNode *>(root);
    if (!x)
        return;
    Rb_DeleteAll(x->left, release);
    Rb_DeleteAll(x->right, release);
    release(x->data);
    free(x);
}

// ---------------------------------------------------------------- record

void *ADT_Pop(void **root, ADT *adt, ADT_Compare)
{
    // The first node is removed as such rather than searched for again by its
    // data, so a comparison that does not find its own data cannot leave the
    // popped element behind.
    void *first = adt->Minimum(*root);
    if (!first)
        return nullptr;
    void *data = adt->Data(first);
    // The record has no unlink slot, so the kind chooses it; compare is not used. The minimum
    // never has a left child, so the tree unlink frees the node returned by Minimum.
    if (adt->kind == ADT_RB)
        *root = RbUnlink(static_cast<RbNode *>(*root), static_cast<RbNode *>(first));
    else
        *root = ListUnlink(static_cast<ListNode *>(*root), static_cast<ListNode *>(first));
    return data;
}

// Fills every slot. Any kind other than ADT_RB gets the list functions, and both kinds share the
// same Pop.
void ADT_Init(int kind, ADT *adt)
{
    adt->kind = kind;
    if (kind == ADT_RB) {
        adt->Data = Rb_Data;
        adt->Insert = Rb_Insert;
        adt->Search = Rb_Search;
        adt->Minimum = Rb_Minimum;
        adt->Successor = Rb_Successor;
        adt->GetNum = Rb_GetNum;
        adt->GetNumData = Rb_GetNumData;
        adt->Count = Rb_Count;
        adt->Delete = Rb_Delete;
        adt->DeleteADT = Rb_DeleteADT;
        adt->DeleteAll = Rb_DeleteAll;
    } else {
        adt->Data = List_Data;
        adt->Insert = List_Insert;
        adt->Search = List_Search;
        adt->Minimum = List_Minimum;
        adt->Successor = List_Successor;
        adt->GetNum = List_GetNum;
        adt->GetNumData = List_GetNumData;
        adt->Count = List_Count;
        adt->Delete = List_Delete;
        adt->DeleteADT = List_DeleteADT;
        adt->DeleteAll = List_DeleteAll;
    }
    adt->Pop = ADT_Pop;
}
