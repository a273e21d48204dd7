#pragma once
// The system's own way of showing a user message, one small file per system; everything else
// goes through showUserMessage, which sends the text to a test sink instead when one is set.

namespace quintarello::platform {

/// Windows: a modal box (no owner, caption "Error", one OK button), returning once dismissed.
/// Other systems: "Error: <text>" as one line on standard error, flushed.
void showSystemMessage(const char* text);

}  // namespace quintarello::platform
