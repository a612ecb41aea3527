// Crawl queues and the retrieval loop.
#pragma once

struct URL;

// Queue heads; behind the head each queue is ordered by depth.
extern URL *Html;     // hypertext
extern URL *Images;   // images, applets, objects, parameters
extern URL *Maps;     // image maps

// Link kinds.
enum {
    LINK_ERROR = 0, LINK_HTML = 1, LINK_IMAGE = 2, LINK_MAP = 3, LINK_ANCHOR = 4,
    LINK_MAPFILE = 5, LINK_OTHER = 6, LINK_UPDATE_HTML = 7, LINK_UPDATE_IMAGE = 8,
    LINK_UPDATE_MAP = 9, LINK_CGI = 10, LINK_SERVICE = 11, LINK_JAVA = 12,
    LINK_JAVASCRIPT = 13, LINK_ENTITY = 14, LINK_APPLET = 15, LINK_OBJECT = 16,
    LINK_PARAM = 17, LINK_CHECK = 18,
    // Offline mirroring: a file a page needs to display (script, icon, font,
    // a stylesheet's image), queued like an image; and one that needs files
    // of its own (a stylesheet, an inline frame's page), queued as
    // hypertext, so that its references resolve against it. Both take the
    // page's depth and the image restrictions.
    LINK_REQUISITE = 19, LINK_REQUISITE_PAGE = 20
};

// Result codes of AddURL.
enum {
    ADD_NOTQUEUED = 0, ADD_QUEUED = 1, ADD_KNOWN = 2, ADD_LOCALCOPY = 3,
    ADD_JAVASCRIPT = 5, ADD_ENTITY = 6, ADD_EMPTY = 7, ADD_RESTRICTED = 8,
    ADD_UNRESOLVED = 9, ADD_FAILED = 10  // failed before in this run
};

// Decides what happens to one reference; leaves the replacement text in
// numbered string key. Depth 0: a reference found in the hypertext head.
int AddURL(const char *text, int kind, int key, long depth);
// Why the document ProcessURL handled last failed (its line of plain
// output says the same); empty when it did not, or nothing more is known
// than its status.
const char *DocumentProblem(void);
// Why the latest starting reference (an AddURL call with a non-zero depth)
// was not queued, such as "unsupported scheme 'ftp'"; empty when it was.
const char *AddURLRefusal(void);
// 1 when a record of the queue (head included) has the same local name.
int CheckDuplicateURL(URL *head, URL *record);
// Queue 1, 4, 5, 6 Html, 2 Images, 3 Maps: frees the head; -1 otherwise.
int RemoveURL(int queue);
// The current depth (the hypertext head's, 0 when none), the hypertext
// records of that depth and the length of each queue, without walking them.
void QueueCounts(long *depth, long *atDepth, long *html, long *images, long *maps);
// Retrieves until every queue is empty; returns 0.
int ProcessURL(void);
