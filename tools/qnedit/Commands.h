/*
 * Declares the table entry each subcommand is listed by, with the run function and help text each
 * one defines.
 */
#ifndef QNEDIT_COMMANDS_H
#define QNEDIT_COMMANDS_H

#include <string>
#include <vector>

namespace qnedit {

// One subcommand: run gets the words after its name and returns the process exit status, and help
// is its full usage text.
struct Command {
    const char* name;
    const char* summary;
    const char* help;  // full usage text
    int (*run)(const std::vector<std::string>& words);
};

int runProbe(const std::vector<std::string>& words);
int runTrim(const std::vector<std::string>& words);
int runWaveform(const std::vector<std::string>& words);
int runMix(const std::vector<std::string>& words);
int runFrame(const std::vector<std::string>& words);
int runCut(const std::vector<std::string>& words);
int runEdit(const std::vector<std::string>& words);

extern const char* const kProbeHelp;
extern const char* const kTrimHelp;
extern const char* const kWaveformHelp;
extern const char* const kMixHelp;
extern const char* const kFrameHelp;
extern const char* const kCutHelp;
extern const char* const kEditHelp;

}  // namespace qnedit

#endif
