#pragma once
// A lilv node freed when it goes out of scope.

#include <lilv/lilv.h>

namespace quintarello::lv2host {

struct Node {
  explicit Node(LilvNode* n) : node(n) {}
  ~Node() { lilv_node_free(node); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  LilvNode* node;
};

}  // namespace quintarello::lv2host
