#include "doctor/doctor_fixtures.h"

#include <cstdio>

namespace quintarello::test {

namespace {

using doctor::Severity;
constexpr Severity kNote = Severity::note;
constexpr Severity kWarning = Severity::warning;
constexpr Severity kError = Severity::error;

// Copies the characters as they stand and adds no line end. Contents and byte counts therefore
// follow the literal exactly, which the expectations that quote byte positions rely on.
Bytes text(const std::string& content) {
  return Bytes(content.begin(), content.end());
}

// A file of any format record over `data`.
Bytes formatWave(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 std::uint16_t align, const Bytes& data) {
  // The header fields are written as given, with no check that they agree with one another or with
  // the data. That lets a caller state a block of 4 bytes for 16-bit mono, which needs only 2.
  return riffWave(
      {chunk("fmt ", formatPayload(tag, channels, rate, bits, align)), chunk("data", data)});
}

// Gives two bytes for each value, so a count of 5 makes 10 bytes; a count of zero or less makes
// none. The cast keeps the bit pattern of a negative value.
Bytes repeated16(std::int16_t value, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) putU16(out, static_cast<std::uint16_t>(value));
  return out;
}

// The baseline with no findings: both samples exist, and the zones 0 to 59 and 60 to 127 meet
// without a gap or an overlap. The number after the findings follows the worst severity in all the
// sets here: 0 for none or only notes, 1 for warnings, 2 once there is an error. Adding a finding
// of a higher severity to a set means raising it.
DoctorFixture clean() {
  return {"clean",
          {{"samples.txt", text("low.wav,Low,48\nhigh.wav,High,72\n")},
           {"low.wav", dcWave(1000)},
           {"high.wav", dcWave(2000)},
           {"programs.txt",
            text("Program\nP,1.0,2,Two Zones\nS,0,59,low.wav\nS,60,127,high.wav\nEnd\n")}},
          {},
          0};
}

DoctorFixture sampleListLines() {
  const std::string longLine = "d.wav,D,60," + std::string(300 - 11, 'x');
  return {"sample_list_lines",
          {{"samples.txt",
            text("a.wav,A,60\nb.wav,B\n\nc.wav,C,C4\n" + longLine + "\na.wav,Again,62\n")},
           {"a.wav", dcWave(1100)},
           {"c.wav", dcWave(1200)},
           {"d.wav", dcWave(1300)},
           {"programs.txt", text("Program\nS,0,40,a.wav\nS,41,80,c.wav\nS,81,127,d.wav\nEnd\n")}},
          {{kWarning, "sample-line-skipped", "samples.txt", 2, "2 fields"},
           {kWarning, "root-key-not-number", "samples.txt", 4, "\"C4\""},
           {kWarning, "line-split", "samples.txt", 5, "from character 255"},
           {kWarning, "sample-line-skipped", "samples.txt", 5, "1 field"},
           {kWarning, "sample-duplicate", "samples.txt", 6, "slot 0 (line 1)"}},
          1};
}

// One kind of damage per entry, in list order, so the finding for entry n is on line n. The file
// missing.wav is listed but deliberately has no contents in the map. All six are used by zones as
// well, and those zones add no findings of their own.
DoctorFixture brokenWaves() {
  // The chunk states 16 bytes but holds 10, the two figures the finding quotes.
  Bytes shortFormat = riffForm("WAVE", 200, {chunkWithSize("fmt ", 16, Bytes(10, 1), false)});
  // The format chunk is whole here; only the data is cut. Five 16-bit values give 10 bytes against
  // the 100 stated.
  Bytes cut = riffWave({chunk("fmt ", formatPayload(1, 1, 44100, 16, 2)),
                        chunkWithSize("data", 100, repeated16(1500, 5), false)});
  return {
      "broken_waves",
      {{"samples.txt", text("missing.wav,M,60\ntext.wav,T,60\nnofmt.wav,F,60\nshortfmt.wav,S,60\n"
                            "nodata.wav,D,60\ncut.wav,C,60\n")},
       {"text.wav", text("not a wave file at all\n")},
       {"nofmt.wav", riffWave({chunk("data", repeated16(100, 4))})},
       {"shortfmt.wav", shortFormat},
       {"nodata.wav", riffWave({chunk("fmt ", formatPayload(1, 1, 44100, 16, 2))})},
       {"cut.wav", cut},
       {"programs.txt",
        text("Program\nS,0,20,missing.wav\nS,21,40,text.wav\nS,41,60,nofmt.wav\n"
             "S,61,80,shortfmt.wav\nS,81,100,nodata.wav\nS,101,127,cut.wav\nEnd\n")}},
      {{kError, "wave-missing", "samples.txt", 1, "file missing"},
       {kError, "wave-not-riff", "samples.txt", 2, "not a RIFF WAVE file"},
       {kError, "wave-no-fmt", "samples.txt", 3, "no \"fmt \" chunk"},
       {kError, "wave-fmt-short", "samples.txt", 4, "16 bytes stated, 10 present"},
       {kError, "wave-no-data", "samples.txt", 5, "no \"data\" chunk"},
       {kError, "wave-cut-short", "samples.txt", 6, "100 bytes stated and 10 present"}},
      2,
      5};
}

// The first entry needs two fallbacks at once, separator and letter case, and both are told in a
// single note. The zones name the samples as the list does, apart from letter case in the first
// and with the trailing blank kept in the second, and no unknown sample is expected for either.
DoctorFixture fileFallbacks() {
  return {"file_fallbacks",
          {{"samples.txt", text("sub\\piano.wav,Piano,60\npad.wav ,Pad,60\n")},
           {"Sub/Piano.WAV", dcWave(1400)},
           {"pad.wav", dcWave(1500)},
           {"programs.txt", text("Program\nS,0,63,SUB\\PIANO.WAV\nS,64,127,pad.wav \nEnd\n")}},
          {{kNote, "file-fallback", "samples.txt", 1,
            "backslashes taken as directory separators, letter case ignored"},
           {kNote, "file-fallback", "samples.txt", 2, "spaces and dots at the end dropped"}},
          0};
}

DoctorFixture sound() {
  // At 3 bytes for a 24-bit mono frame, 300 bytes are 100 whole frames, so the bit depth is the
  // only thing odd about the file.
  Bytes bytes24(300, 0x10);
  return {"sound",
          {{"samples.txt", text("r22050.wav,Low Rate,60\nr48000.wav,High Rate,60\nb8.wav,Eight,60\n"
                                "b24.wav,TwentyFour,60\nch4.wav,Four,60\nalign.wav,Align,60\n"
                                "float.wav,Float,60\nempty.wav,Empty,60\n")},
           {"r22050.wav", dcWave(1600, 22050)},
           {"r48000.wav", dcWave(1700, 48000)},
           {"b8.wav", pcm8Wave(Bytes(256, 200))},
           {"b24.wav", formatWave(1, 1, 44100, 24, 3, bytes24)},
           {"ch4.wav", formatWave(1, 4, 44100, 16, 8, repeated16(1800, 4 * 256))},
           {"align.wav", formatWave(1, 1, 44100, 16, 4, repeated16(1900, 2 * 256))},
           {"float.wav", formatWave(3, 1, 44100, 16, 2, repeated16(2100, 256))},
           {"empty.wav", formatWave(1, 1, 44100, 16, 2, {})},
           {"programs.txt",
            text("Program\nS,0,63,r22050.wav\nS,64,127,r48000.wav\nEnd\n"
                 "Program\nS,0,20,b8.wav\nS,21,40,b24.wav\nS,41,60,ch4.wav\nS,61,80,align.wav\n"
                 "S,81,100,float.wav\nS,101,127,empty.wav\nEnd\n")}},
          {{kWarning, "rate-off-pitch", "samples.txt", 1, "+1200.0 cents off at 44100"},
           {kWarning, "eight-bit", "samples.txt", 3, "48 dB"},
           {kWarning, "odd-bit-depth", "samples.txt", 4, "24 bits"},
           {kWarning, "odd-channels", "samples.txt", 5, "4 channels"},
           {kWarning, "odd-block-align", "samples.txt", 6, "take 2"},
           {kWarning, "not-pcm", "samples.txt", 7, "floating point"},
           {kWarning, "sample-empty", "samples.txt", 8},
           {kWarning, "program-mixed-rates", "programs.txt", 4, "22050, 48000"}},
          1};
}

DoctorFixture programLines() {
  // The prefix "P,0.5,2," is 8 characters long, so the line has 300. It is both split and cut in
  // its name, and as the last line of the file it also carries the finding for the program that is
  // not closed.
  const std::string longName = "P,0.5,2," + std::string(300 - 8, 'N');
  return {"program_lines",
          {{"samples.txt", text("a.wav,A,60\n")},
           {"a.wav", dcWave(2200)},
           {"programs.txt",
            text("Program\nP,0.5,2,A name that is much longer than 24\nS,0,127,a.wav\n"
                 "p,1,2,lower\n P,1,2,blank\nEnd \nProgram \nEnd\n# comment\nP,0.5\nEnd\n" +
                 longName + "\n")}},
          {{kWarning, "name-cut", "programs.txt", 2, "\"A name that is much long\""},
           {kWarning, "ignored-lower-case", "programs.txt", 4},
           {kWarning, "ignored-leading-blank", "programs.txt", 5},
           {kWarning, "marker-with-blank", "programs.txt", 6, "\"End \""},
           {kWarning, "marker-with-blank", "programs.txt", 7, "not the start marker"},
           {kNote, "ignored-line", "programs.txt", 9, "\"#\""},
           {kWarning, "program-line-short", "programs.txt", 10, "keeps its bend range and name"},
           {kWarning, "zones-carried-over", "programs.txt", 11, "its 1 zone"},
           {kWarning, "name-cut", "programs.txt", 12},
           {kWarning, "line-split", "programs.txt", 12, "from character 255"},
           {kWarning, "program-not-closed", "programs.txt", 12, "program 2"}},
          1};
}

DoctorFixture zones() {
  return {
      "zones",
      {{"samples.txt", text("a.wav,A,60\nb.wav,B,60\n")},
       {"a.wav", dcWave(2300)},
       {"b.wav", dcWave(2400)},
       {"programs.txt",
        text("Program\nS,0,59,a.wav\nS,50,70,b.wav\nS,10,5,a.wav\nS,-5,-1,b.wav\n"
             "S,71,72,nothing.wav\nS,73,74, a.wav\nS,75,76\nS,77\nS,120,130,b.wav\nEnd\n"
             "Program\nS,0,127,a.wav\nS,0,127,b.wav\nEnd\nP,0.3,2,Open\nS,0,127,b.wav\n")}},
      {{kNote, "zone-overlap", "programs.txt", 3, "keys 50 to 59 are also in the zone of line 2"},
       {kWarning, "zone-empty", "programs.txt", 4},
       {kWarning, "zone-keys-outside", "programs.txt", 5,
        "keys -5 to -1 reach outside 0 to 127: it maps no key"},
       {kError, "zone-unknown-sample", "programs.txt", 6, "\"nothing.wav\""},
       {kError, "zone-unknown-sample", "programs.txt", 7, "blanks are part of the name"},
       {kError, "zone-no-sample-name", "programs.txt", 8, "keys 75 to 76 play slot 0"},
       {kWarning, "zone-line-short", "programs.txt", 9},
       {kWarning, "zone-keys-outside", "programs.txt", 10, "only keys 120 to 127 are mapped"},
       {kNote, "keys-uncovered", "programs.txt", 11, "keys 77 to 119 are in no zone"},
       {kWarning, "zone-hidden", "programs.txt", 13},
       {kNote, "zone-overlap", "programs.txt", 14, "keys 0 to 127"},
       {kWarning, "program-not-closed", "programs.txt", 16},
       {kError, "zones-dropped", "programs.txt", 17, "1 zone (line 17)"}},
      2};
}

// Goes one past both limits: one zone too many in the first program, then one program too many.
DoctorFixture programLimits() {
  std::string file = "Program\n";
  // The bound is inclusive on purpose: it gives kMaxPendingZones + 1 zone lines, the last of which
  // is the one refused.
  for (int key = 0; key <= kMaxPendingZones; ++key) {
    file += "S," + std::to_string(key) + "," + std::to_string(key) + ",a.wav\n";
  }
  file += "End\n";
  // The first program has already taken a place, so these kProgramCount blocks bring the total to
  // one more than fits. Only the end marker of the last block is refused, and the zone on the line
  // before it is dropped.
  for (int block = 1; block <= kProgramCount; ++block) file += "Program\nS,0,127,b.wav\nEnd\n";
  // A program line after the last place is taken is an error of its own, besides the end marker
  // before it.
  file += "P,1,2,Late\n";
  // Zone lines 2..130, the 129th zone on line 130; block k's end marker on line 131 + 3k.
  const int lastEnd = 131 + 3 * kProgramCount;
  // The 130 below and the 131 in lastEnd are written out for a limit of 128 pending zones. If
  // kMaxPendingZones changes, both have to change with it, while kProgramCount is followed by the
  // formula.
  return {"program_limits",
          {{"samples.txt", text("a.wav,A,60\nb.wav,B,60\n")},
           {"a.wav", dcWave(2500)},
           {"b.wav", dcWave(2600)},
           {"programs.txt", text(file)}},
          {{kError, "zone-past-128th", "programs.txt", 130},
           {kError, "program-past-last", "programs.txt", lastEnd, "end marker"},
           {kError, "zones-dropped", "programs.txt", lastEnd - 1},
           {kError, "program-past-last", "programs.txt", lastEnd + 1, "program line"}},
          2};
}

// 1088 entries filling every slot, then `after`, from the end of the last entry's line on.
DoctorFixture fullList(const std::string& name, const std::string& after) {
  // There is no programs.txt in the set, so every fixture built on this one has to expect the
  // error for the missing program file.
  DoctorFixture fixture{name, {}, {}, 2, 1};
  std::string list;
  for (int i = 0; i < kSampleSlots; ++i) {
    // The names have a fixed width of 9 characters, which with the terminating null fit the 16.
    // The fixed width also gives the entries equal length, on which the byte positions in
    // slotsFullLongLastLine depend.
    char file[16];
    std::snprintf(file, sizeof file, "s%04d.wav", i);
    // The line break goes before an entry rather than after it, so the last entry's line is still
    // open and the caller's text can end it or extend it.
    list += std::string(i > 0 ? "\n" : "") + file + ",S,60";
    // The level differs from slot to slot and reaches 10880 at the 1088th, well within 16 bits.
    // With 16 frames a file, the large set stays small.
    fixture.files[file] = dcWave(static_cast<std::int16_t>(10 * (i + 1)), 44100, 16);
  }
  fixture.files["samples.txt"] = text(list + after);
  return fixture;
}

DoctorFixture slotsFull() {
  // What follows the last slot's entry changes nothing: the lines before the first entry
  // refused are counted (a line skipped there draws no warning), the entry is listed, and
  // nothing after it is read, as the instrument reads nothing past the last slot's line.
  DoctorFixture fixture = fullList("slots_full", "\nx\ns1088.wav,S,60\nlate.wav,L,60\n\ny\n");
  // Line kSampleSlots + 1 is the "x" and the line after it is the refused entry. The 17 bytes left
  // are "late.wav,L,60" with its line break, 14, then the blank line, 1, and "y" with its line
  // break, 2.
  fixture.expected = {{kError, "sample-past-last-slot", "samples.txt", kSampleSlots + 2,
                       "as is line " + std::to_string(kSampleSlots + 1) +
                           " before it, not listed; the instrument reads nothing past the line "
                           "that fills the last slot, and the doctor nothing past this one: the "
                           "17 bytes after it are not examined"},
                      {kError, "program-file-missing", "programs.txt", 0}};
  return fixture;
}

// Past the last slot the doctor looks for an entry refused only so far: here 2 MiB of lines
// that hold none, then one it does not reach.
DoctorFixture slotsFullLongTail() {
  // The lines have two fields, one short of an entry, so none of them can be the refused entry the
  // doctor looks for. At 4 bytes a line it takes 524288 of them to reach 2 MiB.
  std::string tail;
  while (tail.size() < (std::size_t{2} << 20)) tail += "a,b\n";
  DoctorFixture fixture = fullList("slots_full_long_tail", "\n" + tail + "late.wav,L,60\n");
  fixture.expected = {{kWarning, "sample-list-not-examined", "samples.txt", 0,
                       "the list goes on past line " + std::to_string(kSampleSlots) +
                           ", which fills the last slot"},
                      {kError, "program-file-missing", "programs.txt", 0}};
  return fixture;
}

// The line that fills the last slot goes on for 2 MiB: its pieces are looked through only as
// far as the look past the last slot goes, so the entry after it is not reached.
DoctorFixture slotsFullLongLastLine() {
  // An entry takes 14 bytes and its line break 1, so the last line starts at byte 1087 * 15 =
  // 16305, and its first piece of 254 ends at 16559. Going on in pieces of 254, the first end at
  // least 1048576 bytes further is after 4129 pieces, at 16559 + 1048766 = 1065325. The list is
  // 2113487 bytes long, which leaves 1048162.
  DoctorFixture fixture =
      fullList("slots_full_long_last_line",
               "," + std::string(std::size_t{2} << 20, 'q') + "\nlate.wav,L,60\n");
  // 1 MiB past the end of the line's first piece (byte 16559), at the end of a piece.
  fixture.expected = {{kWarning, "sample-list-not-examined", "samples.txt", 0,
                       "found none up to byte 1065325 and leaves the 1048162 bytes"},
                      {kError, "program-file-missing", "programs.txt", 0}};
  return fixture;
}

// Pieces skipped one after another are told as one run, whole lines or split ones, with a
// warning for each kind of piece in it and one for the lines split, each at its first line.
DoctorFixture skippedRuns() {
  const std::string split(600, 'z');  // three pieces
  return {"skipped_runs",
          {{"samples.txt",
            text("a.wav,A,60\nx\nx\n\nb,c\nx\na.wav,Again,61\ny\n\nw\n" + split + "\nv\n")},
           {"a.wav", dcWave(1000)},
           {"programs.txt", text("Program\nS,0,127,a.wav\nEnd\n")}},
          {{kWarning, "sample-line-skipped", "samples.txt", 2,
            "1 field, an entry needs three (file, name, root key); 3 like it, to line 6, "
            "told here once"},
           {kWarning, "sample-line-skipped", "samples.txt", 5, "2 fields"},
           {kWarning, "sample-duplicate", "samples.txt", 7},
           {kWarning, "sample-line-skipped", "samples.txt", 8, "6 like it, to line 12"},
           {kWarning, "line-split", "samples.txt", 11,
            "from character 255 on it is read as a line of its own, and so every 254 "
            "characters: 2 pieces more"}},
          1};
}

// Program file pieces one after another that change nothing and are told alike are one run:
// its findings once, at its first line, with how many and the last line.
DoctorFixture programRuns() {
  // Split as 254, 254 and 92 characters, so one such line gives 2 pieces more and the pair of them
  // gives the 4 expected below. The ignored-line finding for the pair counts 2, the lines and not
  // their pieces.
  const std::string split(600, '#');  // three pieces
  return {"program_runs",
          {{"samples.txt", text("a.wav,A,60\n")},
           {"a.wav", dcWave(1000)},
           {"programs.txt",
            text("Program\nProgram\nProgram\nS,0,127,a.wav\nx\n\nxy\n\nS,1\nS,2\nS,3\nEnd\n" +
                 split + "\n" + split + "\ns,lower\ns,lower again\n" +
                 "P,0,2,Quiet\nP,0,2,Quiet\nP,0,2,Quiet\nx\n#\nx" + std::string(300, '-') + "\n")}},
          {// Lines of two kinds in turn: two runs.
           {kNote, "ignored-line", "programs.txt", 5,
            "ignored: begins with \"x\"; 2 like it, to line 7, told here once"},
           {kWarning, "zone-line-short", "programs.txt", 9,
            "2 fields: it needs a low and a high key, no zone added; 3 like it, to line 11, "
            "told here once"},
           {kNote, "ignored-line", "programs.txt", 13, "\"#\"; 2 like it, to line 14"},
           {kWarning, "line-split", "programs.txt", 13,
            "from character 255 on it is read as a line of its own; 2 lines like it, to line 14, "
            "give 4 pieces more, told here once"},
           {kWarning, "ignored-lower-case", "programs.txt", 15, "; 2 like it, to line 16"},
           // The same program line again: its findings once, and the lines after the first
           // set the program again; the last one is the one that counts.
           {kWarning, "volume-silent", "programs.txt", 17, "; 3 like it, to line 19"},
           {kWarning, "program-line-overridden", "programs.txt", 17,
            "program 1 is set by this line, and line 18 sets it again alike; 2 like it, to line "
            "19"},
           {kWarning, "program-not-closed", "programs.txt", 19, "program 1"},
           // A line joins a run begun before the line between; its second piece is its own.
           {kNote, "ignored-line", "programs.txt", 20, "; 2 like it, to line 22"},
           {kNote, "ignored-line", "programs.txt", 21, "\"#\""},
           {kWarning, "line-split", "programs.txt", 22, "from character 255"}},
          1};
}

DoctorFixture nothing() {
  return {"nothing",
          {},
          {{kError, "sample-list-missing", "samples.txt", 0},
           {kError, "program-file-missing", "programs.txt", 0, "Program file load failed."}},
          2,
          1};
}

// One sample near full scale is played at three program volumes, and the findings are on the end
// markers. At 1.0 a single voice of 32000 fits in 16 bits, but two add up to 64000, past 32767. At
// 2.0 one voice already reaches 64000. At 0.1 a voice is only 3200, and no finding is expected.
DoctorFixture chordClipping() {
  return {"chord_clipping",
          {{"samples.txt", text("loud.wav,Loud,60\n")},
           {"loud.wav", dcWave(32000)},
           {"programs.txt", text("Program\nP,1.0,2,Full\nS,0,127,loud.wav\nEnd\n"
                                 "Program\nP,0.1,2,Soft\nS,0,127,loud.wav\nEnd\n"
                                 "Program\nP,2.0,2,Hot\nS,0,127,loud.wav\nEnd\n")}},
          {{kWarning, "chord-clipping", "programs.txt", 4, "2 voices"},
           {kWarning, "chord-clipping", "programs.txt", 12, "one voice"}},
          1};
}

// Numbers the readers take without a word: a root key cut at its first non-digit, one no
// MIDI key reaches, and a bend range below zero.
DoctorFixture numbers() {
  // Two inputs are here to show what draws no finding: the root key " 62 " with blanks around it,
  // and the bend range of 0 in the second program.
  return {
      "numbers",
      {{"samples.txt", text("a.wav,A,60.5\nb.wav,B,200\nc.wav,C,-1\nd.wav,D,61x\ne.wav,E, 62 \n")},
       {"a.wav", dcWave(2700)},
       {"b.wav", dcWave(2800)},
       {"c.wav", dcWave(2900)},
       {"d.wav", dcWave(3000)},
       {"e.wav", dcWave(3100)},
       {"programs.txt", text("Program\nP,1.0,-3,Bent\nS,0,63,a.wav\nS,64,127,e.wav\nEnd\n"
                             "Program\nP,1.0,0,Flat\nS,0,127,e.wav\nEnd\n")}},
      {{kWarning, "root-key-not-whole", "samples.txt", 1,
        "\"60.5\" is not a whole number: read as key 60"},
       {kWarning, "root-key-outside", "samples.txt", 2,
        "root key 200 is outside the MIDI keys 0 to 127"},
       {kWarning, "root-key-outside", "samples.txt", 3, "root key -1 is outside"},
       {kWarning, "root-key-not-whole", "samples.txt", 4,
        "\"61x\" has text after its digits: read as key 61"},
       {kWarning, "bend-range-negative", "programs.txt", 2, "bend range -3 is negative"}},
      1};
}

}  // namespace

// A mono wave that holds the same level in every frame. The frame count must not be negative,
// since the cast would turn it into a huge size.
Bytes dcWave(std::int16_t level, std::uint32_t rate, int frames) {
  return pcm16Wave(std::vector<std::int16_t>(static_cast<std::size_t>(frames), level), 1, rate);
}

// The second level: what extensions.txt and the attribute fields say, read only when the
// version line is one the player takes.
DoctorFixture extended() {
  // Both waves have 256 frames, so the loop end of 200 is accepted and the one of 300 is an error.
  // The two zones share all their keys, but one stops at hivel=63 and the other starts at
  // lovel=64, so neither the overlap nor the hidden zone seen in zones() is expected.
  return {"extended",
          {{"extensions.txt", text("extensions,1\nrate,44100\nvoices,300\nreverb,1\nrate,x\n")},
           {"samples.txt", text("low.wav,Low,48,loop-start=10,loop-end=200,loop=1,release=1.5\n"
                                "high.wav,High,72,loop-start=10,loop-end=300,loop=1,size=2\n")},
           {"low.wav", dcWave(1000)},
           {"high.wav", dcWave(2000)},
           {"programs.txt", text("Program\nP,1.0,2,Layers\nS,0,127,low.wav,hivel=63,pan=-300\n"
                                 "S,0,127,high.wav,lovel=64,one-shot\nEnd\n")}},
          {{kWarning, "extensions-clamped", "extensions.txt", 3, "voices,300"},
           {kWarning, "extensions-unknown", "extensions.txt", 4, "reverb"},
           {kWarning, "extensions-malformed", "extensions.txt", 5, "rate,x"},
           {kWarning, "attribute-unknown", "samples.txt", 2, "size=2"},
           {kError, "loop-past-end", "samples.txt", 2, "256 frames"},
           {kWarning, "attribute-clamped", "programs.txt", 3, "pan=-300"},
           {kWarning, "attribute-malformed", "programs.txt", 4, "one-shot"}},
          2};
}

// A version line the player does not take: the set is plain, its attributes unread.
DoctorFixture refusedExtensions() {
  // The loop end of 999 lies far past the sample's 256 frames, yet no loop-past-end is expected:
  // that absence is what shows the attributes were left unread.
  return {"refused_extensions",
          {{"extensions.txt", text("extensions,2\nvoices,64\n")},
           {"samples.txt", text("low.wav,Low,48,loop-start=10,loop-end=999,loop=1\n")},
           {"low.wav", dcWave(1000)},
           {"programs.txt", text("Program\nS,0,127,low.wav,hivel=63\nEnd\n")}},
          {{kError, "extensions-version", "extensions.txt", 1, "plays plain"}},
          2};
}

// The same line of extensions.txt again and again, and comments one after another, are one
// report each; a line told once more after another line is told anew.
DoctorFixture extensionRuns() {
  return {"extension_runs",
          {{"extensions.txt", text("extensions,1\nx,1\nx,1\nx,1\n# a\n# b\nvoices,100000\nx,1\n")},
           {"samples.txt", text("a.wav,A,60\n")},
           {"a.wav", dcWave(1000)},
           {"programs.txt", text("Program\nS,0,127,a.wav\nEnd\n")}},
          {{kWarning, "extensions-unknown", "extensions.txt", 2,
            "ignored; 3 like it, to line 4, told here once"},
           {kWarning, "extensions-clamped", "extensions.txt", 7},
           {kWarning, "extensions-unknown", "extensions.txt", 8, "does not know, ignored"}},
          1};
}

// Builds every set anew on each call, the large ones included. A builder has an effect only once
// it is listed here; those in the unnamed namespace cannot be called from another source file.
std::vector<DoctorFixture> doctorFixtures() {
  return {clean(),
          sampleListLines(),
          brokenWaves(),
          fileFallbacks(),
          sound(),
          programLines(),
          zones(),
          programLimits(),
          slotsFull(),
          nothing(),
          chordClipping(),
          numbers(),
          extended(),
          refusedExtensions(),
          slotsFullLongTail(),
          slotsFullLongLastLine(),
          skippedRuns(),
          programRuns(),
          extensionRuns()};
}

// Creates dataDir with any parents it lacks, and accepts one that already exists. Nothing here
// clears it, so files left by an earlier set stay; sets that expect a file to be missing need a
// fresh directory.
void writeFixture(const DoctorFixture& fixture, const std::filesystem::path& dataDir) {
  std::filesystem::create_directories(dataDir);
  for (const auto& [name, bytes] : fixture.files) writeFile((dataDir / name).string(), bytes);
}

}  // namespace quintarello::test
