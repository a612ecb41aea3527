// The heap on large pages, where the system offers them for the asking.
#pragma once

// Called once before the crawl: the heap grows by whole large pages.
void HeapPrepare(void);
// Called now and then: what the heap has grown by is offered large pages.
void HeapGrown(void);
