/*
 * Offers the importer through a table of two C functions, which the loader gets from the one
 * exported function. Each turns failures, returned or thrown as std::exception, into status 1 and
 * a text in the caller's buffer, so that these exceptions do not cross the C boundary.
 */
#include "tools/render/import/import_backend.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/import/import_plan.h"
#include "tools/import/set_writer.h"
#include "tools/import/source_reader.h"

namespace {

using namespace quintarello::import;

// Cuts the text to fit and always terminates it: 8 places take at most 7 bytes and the zero. A
// null or empty buffer gets nothing.
void copyError(const std::string& text, char* error, size_t size) {
  if (error == nullptr || size == 0) return;
  const size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

int importSet(const char* input, const char* target, uint32_t rate, char* error, size_t errorSize) {
  try {
    std::string reason;
    SourceInstrument source;
    if (!readSource(input, source, reason)) {
      copyError(reason, error, errorSize);
      return 1;
    }
    PlanOptions options;
    options.rate = rate;
    ImportPlan plan;
    if (!planImport(source, options, plan, reason)) {
      copyError(reason, error, errorSize);
      return 1;
    }
    WriteResult result;
    if (!writeSet(source, plan, rate, input, target, false, {}, result, reason)) {
      copyError(reason, error, errorSize);
      return 1;
    }
    return 0;
  } catch (const std::exception& failure) {
    copyError(failure.what(), error, errorSize);
    return 1;
  }
}

int listFiles(const char* input, void (*each)(void* context, const char* file), void* context,
              char* error, size_t errorSize) {
  try {
    std::string reason;
    // The whole list is gathered before the first callback, so a listing that fails reports no
    // files. The strings die on return; a callback must copy the names it keeps.
    std::vector<std::string> files;
    if (!listSourceFiles(input, files, reason)) {
      copyError(reason, error, errorSize);
      return 1;
    }
    for (const std::string& file : files) each(context, file.c_str());
    return 0;
  } catch (const std::exception& failure) {
    copyError(failure.what(), error, errorSize);
    return 1;
  }
}

const QuintarelloImportApi kApi = {kQuintarelloImportApiVersion, &importSet, &listFiles};

}  // namespace

// C linkage and default visibility keep the name findable at run time under
// QUINTARELLO_IMPORT_API_SYMBOL.
extern "C" __attribute__((visibility("default"))) const QuintarelloImportApi*
quintarello_render_import_api() {
  return &kApi;
}
