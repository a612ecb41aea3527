// ere_compile and the life of a compiled expression.
#include "tarnik/ere/ere_impl.h"

#include <cstdlib>
#include <new>

ERE *ere_compile(const char *pattern, int flags, int *error) {
  int dummy;
  // A null error pointer is allowed: the local then takes the writes, so later failure paths need
  // no check.
  if (!error) error = &dummy;
  *error = 0;
  EreNode *tree = ere_parse(pattern, flags, error);
  if (!tree) return nullptr;
  if (ere_count_groups(tree) > ERE_MAX_GROUPS) {
    ere_free_tree(tree);
    *error = ERE_EGROUPS;
    return nullptr;
  }
  ERE *re = static_cast<ERE *>(std::calloc(1, sizeof(ERE)));
  if (!re) {
    ere_free_tree(tree);
    *error = ERE_ENOMEM;
    return nullptr;
  }
  re->tree = tree;
  re->min_len = ere_tree_min_len(tree);
  re->automaton = ere_build(tree, &re->start, error);
  // re->tree is already set, so ere_discard frees the tree as well; a code left by ere_build is
  // kept, and only otherwise is out of memory reported.
  if (!re->automaton) {
    ere_discard(re);
    if (!*error) *error = ERE_ENOMEM;
    return nullptr;
  }
  std::bitset<256> required = ere_tree_required(tree);
  EreAutomaton &a = *re->automaton;
  // At most four required bytes are kept, lowest first and never NUL; ERECMatchLength rejects a
  // text lacking any of them before matching.
  for (int c = 1; c < 256 && a.required_count < 4; c++)
    if (required[c]) a.required[a.required_count++] = static_cast<unsigned char>(c);
  return re;
}

int ere_min_len(const ERE *compiled) { return compiled ? compiled->min_len : 0; }

void ere_discard(ERE *compiled) {
  if (!compiled) return;
  delete compiled->automaton;
  ere_free_tree(compiled->tree);
  std::free(compiled);
}
