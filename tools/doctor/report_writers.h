#pragma once
// The three ways the doctor writes a FolderReport: readable text, JSON for scripts and a
// self-contained HTML page with a keyboard per program and a waveform per sample.

#include <iosfwd>
#include <string>

#include "tools/doctor/folder_report.h"

namespace quintarello::doctor {

void writeText(const FolderReport& report, std::ostream& out);
void writeJson(const FolderReport& report, std::ostream& out);
void writeHtml(const FolderReport& report, std::ostream& out);

/// Facts the writers share.
/// The root key an entry's third field gives, as the reader takes it.
int rootKeyOf(const SampleLineReport& line);
/// "16-bit stereo, 44100 Hz, 22050 frames (0.500 s)".
std::string formatText(const Sample& sample);
/// Length in seconds at the file's own rate; 0 for a rate of 0.
double lengthSeconds(const Sample& sample);
/// "slot 3 piano.wav", or "slot 3 (empty)" for a slot the list did not fill.
std::string slotLabel(const FolderReport& report, int slot);

}  // namespace quintarello::doctor
