// Saving retrieved documents: the local copy, the scan of HTML on the way,
// the record of handled URLs and the copy's time.
#pragma once

struct URL;

// Results of SaveURL.
enum {
    SAVE_FAILED = 0,  // the local file could not be opened
    SAVE_HTML = 1,    // HTML was processed
    SAVE_OTHER = 2,   // another type was copied
    SAVE_MAP = 3,     // an image map was processed
    SAVE_STOPPED = 4  // the run stopped it: not stored, the previous copy kept
};

// Saves the body of url's response (Stream positioned at the body).
int SaveURL(URL *url);
