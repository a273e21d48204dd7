#include "samples/parsed_sample_list.h"

#include <mutex>

namespace quintarello {

namespace {

// One list is enough: the instruments of a process read one set over and over (a renderer's
// parts, a DAW's tracks). Another set's load replaces it.
struct LastList {
  std::mutex lock;
  std::weak_ptr<const ParsedSampleList> list;
};

LastList& last() {
  static LastList shared;
  return shared;
}

}  // namespace

std::shared_ptr<const ParsedSampleList> findParsedSampleList(const std::string& listPath,
                                                             const platform::FileIdentity& identity,
                                                             const std::string& directory,
                                                             bool extended) {
  LastList& l = last();
  std::shared_ptr<const ParsedSampleList> list;
  {
    const std::lock_guard<std::mutex> hold(l.lock);
    list = l.list.lock();
  }
  if (list == nullptr || list->listIdentity != identity || list->extended != extended ||
      list->listPath != listPath || list->directory != directory) {
    return nullptr;
  }
  return list;
}

void offerParsedSampleList(const std::shared_ptr<const ParsedSampleList>& list) {
  LastList& l = last();
  const std::lock_guard<std::mutex> hold(l.lock);
  l.list = list;
}

}  // namespace quintarello
