// The table of `lumo`'s commands and options, and the help and manual texts
// printed from it.
#include "cli/usage.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace cli {
namespace {

// The four fields are name, alias, value name and help text. OptionTitle prints both spellings and
// FindOption matches either, so "-q" and "--quiet" lead to the same record. A null value name
// marks an option shown without a value.
const OptionSpec kQuiet = {"-q", "--quiet", nullptr,
                           "Print no progress; errors and warnings are still printed."};
const OptionSpec kHelp = {"--help", "-h", nullptr, "Print this help and exit."};
// The specs in this group are copied into the list of each command that takes them, so one edit
// here changes every help text and manual section that shows the option. This one goes to
// vectorize, convert, info and render.
const OptionSpec kPage = {"--page", nullptr, "N",
                          "Read page N (counted from 1) of a multi-page TIFF file instead of the "
                          "first."};
const OptionSpec kDpi = {"--dpi", nullptr, "N",
                         "Resolution in pixels per inch for a scan that records none (RLC); "
                         "without it 300 is used and a warning says so."};
const OptionSpec kOutputDir = {"-O", "--output-dir", "DIR",
                               "Batch form: write one output per input into DIR, named after the "
                               "input with the extension of each --format."};
const OptionSpec kJobs = {"--jobs", "-j", "N",
                          "Batch form: work on N files at once (default: the number of "
                          "processors)."};
const OptionSpec kSkipExisting = {"--skip-existing", nullptr, nullptr,
                                  "Batch form: leave an input whose outputs all exist already."};
const OptionSpec kKeepGoing = {"--keep-going", "-k", nullptr,
                               "Batch form: go on with the other files after a failure (the exit "
                               "status is still 1)."};
const OptionSpec kRecursive = {"--recursive", "-r", nullptr,
                               "Batch form: take the files of folders given as inputs, and of "
                               "their subfolders."};
const OptionSpec kReport = {"--report", nullptr, "FILE.jsonl",
                            "Batch form: write one JSON object per input to FILE.jsonl: path, "
                            "output, status (done, failed, skipped), reason, counts, seconds."};
// The range and the default are only words in the help. This table stores no limits, so a change
// in the accepted values needs this sentence changed with it.
const OptionSpec kThreshold = {"--threshold", nullptr, "N",
                               "Gray level 1 to 254 below which a pixel of a grayscale scan "
                               "becomes black (default 128)."};
const OptionSpec kAdaptive = {"--adaptive", nullptr, nullptr,
                              "Binarize a grayscale scan with the adaptive method, which follows "
                              "the paper's shade across the sheet, instead of one threshold."};
const OptionSpec kParams = {"--params", nullptr, "FILE",
                            "The adaptive method's parameters, from a parameter file of the "
                            "Intel/Bin options (default: the method's defaults); implies "
                            "--adaptive."};
const OptionSpec kDxf = {"--dxf", nullptr, "r12|r2000",
                         "Layout of DXF outputs: r12 (POLYLINE entities, the default) or r2000 "
                         "(LWPOLYLINE, CIRCLE, HATCH and layers)."};
const OptionSpec kSvgStyle = {"--svg-style", nullptr, "ink|view",
                              "Look of SVG outputs: ink (black at the true widths, the default) "
                              "or view (the editor's colours)."};

// Appends the batch options to a command's own, which arrive by value and keep their places at the
// front, since the order of the list is the order printed. Only the --format text differs between
// commands: "tif" gives a text ending in "separated by commas (tif)." Each call adds one string
// that stays until exit, which is bounded because Commands builds the table once.
std::vector<OptionSpec> WithBatch(std::vector<OptionSpec> options, const char* formats) {
  // A deque keeps the texts in place as it grows: the table points into them.
  static std::deque<std::string> formatHelp;
  // The text has to be stored before the --format entry below takes its pointer from back(). A
  // pointer into a temporary string would dangle as soon as the statement ended.
  formatHelp.push_back(std::string("Batch form: the kinds of output to write, separated by "
                                   "commas (") +
                       formats + ").");
  options.push_back(kOutputDir);
  options.push_back({"--format", nullptr, "LIST", formatHelp.back().c_str()});
  for (const OptionSpec& option : {kJobs, kSkipExisting, kKeepGoing, kRecursive, kReport})
    options.push_back(option);
  options.push_back(kQuiet);
  options.push_back(kHelp);
  return options;
}

// Entries are listed in the order in which the general help and the manual print them. Each gives
// the name, the synopsis lines, the one-line summary, the description and the options. Paragraphs
// in a description are separated by "\n\n"; a single line break would not be recognized by the
// code that splits and wraps them.
std::vector<CommandSpec> BuildCommands() {
  std::vector<CommandSpec> commands;
  commands.push_back(
      {"vectorize",
       {"vectorize INPUT -o OUTPUT [--region X0,Y0,X1,Y1] [--double-size] [--threshold N]",
        "vectorize INPUT... -O DIR [--format vec,dxf,svg] [--jobs N] [--skip-existing] "
        "[--keep-going] [--recursive] [--report FILE.jsonl]"},
       "Trace a scan into a vector drawing (VEC, DXF or SVG).",
       "Runs the same vectorization as the main program's Vectorize command: the scan's region "
       "is traced by Tracer and chained into polylines, arcs and circles by Chainer, and the "
       "result is written by the output's extension (.vec, .dxf or .svg). A grayscale scan is "
       "first binarized with the threshold. A VEC drawing holds at most 16383 pixels a side: a "
       "larger scan is vectorized a region at a time with --region.\n\n"
       "With -O DIR the command takes several inputs: files, folders (with --recursive) or - "
       "for a list of paths on standard input, one a line.",
       WithBatch({{"-o", "--output", "OUTPUT",
                   "The output file; its extension (.vec, .dxf, .svg) chooses the format."},
                  {"--region", nullptr, "X0,Y0,X1,Y1",
                   "Vectorize only this rectangle: image pixels, y counted from the top row, "
                   "corners included. It may lie anywhere in the scan; at most 16383 pixels a "
                   "side."},
                  {"--double-size", nullptr, nullptr,
                   "Trace a copy of the scan doubled in both directions (thin lines of low "
                   "resolution scans); only for scans of at most 16383 pixels a side."},
                  kThreshold,
                  kAdaptive,
                  kParams,
                  kDpi,
                  kPage,
                  kDxf,
                  kSvgStyle},
                 "vec, dxf, svg; default vec")});
  // Only the options listed here are found for this command: --page, which vectorize and convert
  // take, makes FindOption return null for binarize.
  commands.push_back(
      {"binarize",
       {"binarize INPUT OUTPUT [--threshold N]",
        "binarize INPUT... -O DIR [--jobs N] [--skip-existing] [--keep-going] [--recursive] "
        "[--report FILE.jsonl]"},
       "Make a black-and-white Group 4 TIFF of a grayscale scan.",
       "The automation object's Binarize: the grayscale INPUT (TIFF, JPEG or PCX) is thresholded "
       "and written to OUTPUT as a Group 4 TIFF (.tif). The result code of Binarize is printed "
       "on standard output; the exit status is 0 for code 0 and 10 + the code otherwise "
       "(11 input not opened, 12 output not created, 13 output not a TIFF, 14 input not "
       "grayscale), with one line on standard error saying why.",
       WithBatch({kThreshold, kAdaptive, kParams}, "tif")});
  commands.push_back(
      {"convert",
       {"convert INPUT OUTPUT [--compression none|lzw|packbits|g3|g3-2d|g4] [--strip 8|16|32] "
        "[--inverted] [--quality N] [--optimized]",
        "convert INPUT... -O DIR --format EXT [--jobs N] [--skip-existing] [--keep-going] "
        "[--recursive] [--report FILE.jsonl]"},
       "Convert between the raster and vector formats by the files' extensions.",
       "Raster to raster (.rlc, .pcx, .tif, .jpg) with the Save Raster As writers, VEC to DXF "
       "and SVG, and VEC to VEC (load and save, which compacts the file). The kind of an input "
       "is told by its content, whatever its name.",
       WithBatch({{"--compression", nullptr, "NAME",
                   "TIFF outputs: none (default), lzw, packbits, g3, g3-2d or g4 (the last "
                   "three for black-and-white images only)."},
                  {"--strip", nullptr, "8|16|32", "TIFF outputs: strip size in KB (default 16)."},
                  {"--inverted", nullptr, nullptr, "TIFF outputs: save inverted."},
                  {"--quality", nullptr, "N", "JPEG outputs: quality 0 to 100 (default 75)."},
                  {"--optimized", nullptr, nullptr, "JPEG outputs: optimized Huffman tables."},
                  kPage,
                  kDxf,
                  kSvgStyle},
                 "one of rlc, pcx, tif, jpg, vec, dxf, svg")});
  // This entry does not go through WithBatch, so it has to add kHelp itself, and lookups of --jobs
  // or --output-dir find nothing. The same holds for render.
  commands.push_back(
      {"info",
       {"info FILE... [--json]"},
       "Describe raster and VEC files.",
       "Prints the size, resolution, format and contents of each FILE; with "
       "--json one JSON object a line, one line per file.",
       {{"--json", nullptr, nullptr, "Print JSON objects instead of text."}, kPage, kHelp}});
  commands.push_back(
      {"render",
       {"render FILE -o OUT.png|OUT.svg [--scale S | --zoom N] [--region X0,Y0,X1,Y1] "
        "[--raster RASTERFILE]"},
       "Draw a VEC or raster file into a picture.",
       "Draws FILE through the same drawing code as the main program's view, at a scale or a "
       "zoom index of the view, for a region; a VEC file may be drawn over a raster file.",
       {{"-o", "--output", "OUT", "The picture to write: .png (or .svg for a VEC file)."},
        {"--scale", nullptr, "S", "Scale of the picture, above 0 and at most 100."},
        {"--zoom", nullptr, "N", "Zoom index of the view (negative: reduced copies)."},
        {"--region", nullptr, "X0,Y0,X1,Y1",
         "Draw only this rectangle (image pixels, y from the top row, corners included)."},
        {"--raster", nullptr, "RASTERFILE", "Draw the VEC file over this raster file."},
        kPage,
        kSvgStyle,
        kHelp}});
  // With an empty description both description loops run zero times, so the help goes from the
  // summary straight to the options.
  commands.push_back({"help",
                      {"help [COMMAND]"},
                      "Print the help of lumo or of one command.",
                      "",
                      {{"--man", nullptr, nullptr, "Print the manual page (roff)."}}});
  return commands;
}

// Printed by both OverviewHelp, through Wrap, and ManualPage, through Roff. It must stay a single
// line of text, because neither of them handles line breaks inside it.
const char kExitStatus[] =
    "0 done; 1 failed (a line on standard error says why; in the batch form: at least one input "
    "failed); 2 wrong usage; binarize: 10 + its result code.";

// Wraps `text` at 79 columns with `indent` blanks before every line.
std::string Wrap(const std::string& text, std::size_t indent) {
  // Words are gathered in `line` and moved to `out` when the next one does not fit. Only blanks
  // separate words, so a line break in the text would count as part of a word and upset the width;
  // CommandHelp cuts paragraphs apart beforehand. Empty text gives an empty result, without a
  // newline.
  std::string out, line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. With indent 6 and 70 characters gathered, a word of 2
    // makes 79 and stays, while a word of 3 makes 80 and starts a new line. The test for an empty
    // line keeps an overlong word from producing a blank line first; such a word is left whole and
    // runs past the margin.
    if (!line.empty() && indent + line.size() + 1 + word.size() > 79) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // After the last word `end` is the text's size, so `start` becomes size + 1 and the loop ends.
    start = end + 1;
  }
  // The last line never meets the width test that writes the others, so it is written here.
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// Builds, for example, "-o, --output OUTPUT": the value name appears once, after both spellings.
// Alias and value name may be null and are tested first, since appending a null pointer to a
// string is undefined.
std::string OptionTitle(const OptionSpec& option) {
  std::string title = option.name;
  if (option.alias) title += std::string(", ") + option.alias;
  if (option.valueName) title += std::string(" ") + option.valueName;
  return title;
}

// Roff text: backslashes and leading dots and hyphens escaped.
std::string Roff(const std::string& text) {
  // The text is escaped in one pass into a new string, so the backslashes added here are not
  // escaped again.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare hyphen may be typeset as a typographic one; the escaped form keeps option names
      // such as --json usable when copied from the page.
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Roff takes a line starting with a dot or an apostrophe as a request and would drop it from the
  // page. The zero-width \& in front prevents that, so ".tif" becomes "\&.tif". Only the start of
  // the whole text is checked, so callers must pass text without line breaks.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// The table is built on the first call and then stays unchanged until exit, which keeps the
// pointers returned by FindCommand valid. The --format texts are constructed during that build,
// before the table is complete, and are therefore destroyed after it.
const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = BuildCommands();
  return commands;
}

// The match is exact and case-sensitive. An unknown name gives null, which the caller has to test.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// The name must come without its value: "--dpi=300" as one string matches nothing. The result
// points into `command`, so it is valid only as long as that object is. The alias is tested for
// null before the comparison, which would otherwise read through a null pointer.
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name) {
  for (const OptionSpec& option : command.options) {
    if (name == option.name || (option.alias && name == option.alias)) return &option;
  }
  return nullptr;
}

// The version number is also written in the .TH line of ManualPage; the two have to be changed
// together.
std::string VersionText() { return "lumo 4.5\n"; }

// The command list comes from the table, so a new entry appears here by itself. The general
// options and the introduction are fixed text with line breaks set by hand.
std::string OverviewHelp() {
  std::string text =
      "usage: lumo COMMAND [OPTION]... [FILE]...\n"
      "Turns scanned line drawings into vector drawings, and converts, describes and draws\n"
      "the system's raster and VEC files.\n\ncommands:\n";
  for (const CommandSpec& command : Commands()) {
    std::string name = command.name;
    // Pads the name to 12 columns: "vectorize" gets 3 blanks and "info" gets 8. Capping the length
    // at 11 leaves at least one blank after a long name, and keeps the unsigned subtraction from
    // wrapping round to a huge count.
    text += "  " + name + std::string(12 - std::min<std::size_t>(name.size(), 11), ' ') +
            command.summary + "\n";
  }
  text +=
      "\noptions:\n  -h, --help     print this help (lumo COMMAND --help: the command's)\n"
      "  --version      print the version\n"
      "  -q, --quiet    print no progress\n\n"
      "Options take their value as --name VALUE or --name=VALUE; -- ends the options.\n\n"
      "exit status:\n";
  text += Wrap(kExitStatus, 2);
  return text;
}

// Puts together the synopsis lines, the summary, the wrapped description and the options of one
// command. Synopsis lines are printed at their full length, as they do not pass through Wrap.
std::string CommandHelp(const CommandSpec& command) {
  std::string text;
  for (std::size_t i = 0; i < command.synopsis.size(); ++i) {
    // The blanks are as wide as "usage: ", so later forms line up under the first.
    text += std::string(i == 0 ? "usage: " : "       ") + "lumo " + command.synopsis[i] + "\n";
  }
  text += command.summary + std::string("\n\n");
  std::string description = command.description;
  // Each paragraph is wrapped by itself and followed by an empty line. The description of
  // vectorize holds one "\n\n" and so gives two paragraphs; after the last one `start` lies beyond
  // the end and the loop stops.
  for (std::size_t start = 0; !description.empty() && start < description.size();) {
    std::size_t end = description.find("\n\n", start);
    if (end == std::string::npos) end = description.size();
    text += Wrap(description.substr(start, end - start), 0) + "\n";
    start = end + 2;
  }
  text += "options:\n";
  for (const OptionSpec& option : command.options) {
    text += "  " + OptionTitle(option) + "\n" + Wrap(option.help, 6);
  }
  return text;
}

// Produces roff source from the same table as the help. Lines are not wrapped here, because the
// formatter fills them to the reader's width.
std::string ManualPage() {
  std::string page =
      ".TH LUMO 1 \"\" \"lumo 4.5\" \"User Commands\"\n"
      ".SH NAME\nlumo \\- vectorize, convert, describe and draw scanned line drawings\n"
      ".SH SYNOPSIS\n";
  for (const CommandSpec& command : Commands()) {
    // The .br ends the output line after each form; without it the formatter would run the
    // synopses together into one paragraph.
    for (const char* line : command.synopsis) page += ".B lumo\n" + Roff(line) + "\n.br\n";
  }
  // This text carries its own font changes and escaped hyphens, so it must not pass through Roff,
  // which would turn \fB into \efB and print it as letters.
  page +=
      ".SH DESCRIPTION\n"
      "Turns scanned line drawings into vector drawings, and converts, describes and draws the "
      "system's raster and VEC files.\n"
      "Options take their value as \\fB\\-\\-name VALUE\\fR or \\fB\\-\\-name=VALUE\\fR; "
      "\\fB\\-\\-\\fR ends the options.\n"
      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the help (of a command after its name).\n"
      ".TP\n\\fB\\-\\-version\\fR\nPrint the version.\n"
      ".TP\n\\fB\\-q\\fR, \\fB\\-\\-quiet\\fR\nPrint no progress.\n";
  for (const CommandSpec& command : Commands()) {
    page +=
        ".SH " + Roff(std::string("lumo ") + command.name) + "\n" + Roff(command.summary) + "\n";
    std::string description = command.description;
    std::size_t start = 0;
    // Paragraphs are cut before escaping, so that each reaches Roff as text without line breaks
    // and has its own first character checked.
    while (start < description.size()) {
      std::size_t end = description.find("\n\n", start);
      if (end == std::string::npos) end = description.size();
      page += ".PP\n" + Roff(description.substr(start, end - start)) + "\n";
      start = end + 2;
    }
    for (const OptionSpec& option : command.options) {
      // After .TP the next line is the tag and the line after it the indented body, so title and
      // help must each stay on one line. The title is escaped before the font codes are put around
      // it, which leaves those codes working.
      page += ".TP\n\\fB" + Roff(OptionTitle(option)) + "\\fR\n" + Roff(option.help) + "\n";
    }
  }
  page += ".SH EXIT STATUS\n" + Roff(kExitStatus) + "\n";
  return page;
}

}  // namespace cli
