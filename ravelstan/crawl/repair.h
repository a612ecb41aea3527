// Link repair at the end of a run. A reference is rewritten to the local
// name of its target when the target is queued, before anyone knows whether
// it will be stored; the references whose target no file answers when the
// run ends are given back their remote URL.
#pragma once

// The stored document file (a stylesheet when css, else a page) names the
// local file target by text (relative to file); remote is the target's URL.
void NoteLocalReference(const char *file, int css, const char *target, const char *text, const char *remote);
// In every stored document naming a target that no file answers, rewrites
// those references to the remote URL, or removes them under removerestricted
// (an attribute that holds nothing else). The documents keep their times.
// Forgets every note; returns the number of documents rewritten.
int RepairLinks(void);
