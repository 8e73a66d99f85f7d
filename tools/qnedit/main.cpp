// qnedit: the media editor's command line. Each subcommand drives the
// library the way the editor service does.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <log/log.h>

#include "Cli.h"
#include "Commands.h"

using namespace qnedit;

namespace {

// The order here is the order of the usage listing and of the name lookup.
const Command kCommands[] = {
    {"probe", "show a file's container, tracks and device items", kProbeHelp, runProbe},
    {"trim", "cut a file losslessly", kTrimHelp, runTrim},
    {"cut", "keep or remove several ranges of a WAV file", kCutHelp, runCut},
    {"waveform", "show, save or draw a recording's waveform", kWaveformHelp, runWaveform},
    {"mix", "mix background audio into a recording", kMixHelp, runMix},
    {"frame", "save a video's picture, a strip of them, or a raw frame as PNG", kFrameHelp, runFrame},
    {"edit", "open files in the visual editor, a page served on 127.0.0.1", kEditHelp, runEdit},
};

void printUsage(FILE* out) {
    fprintf(out,
            "usage: qnedit [--quiet] [--verbose] COMMAND [ARGS]\n"
            "\n"
            "Commands:\n");
    // %-9s pads each name to nine columns so the summaries line up.
    for (const Command& c : kCommands) fprintf(out, "  %-9s %s\n", c.name, c.summary);
    fprintf(out,
            "\n"
            "Options for every command:\n"
            "  --quiet    no progress bar\n"
            "  --verbose  print the library's debug log on stderr\n"
            "  --help     this text, or a command's own with 'qnedit COMMAND --help'\n"
            "  --         ends the options: every word after it is a file name\n"
            "\n"
            "Exit status: 0 success, 1 bad input or failed operation, 2 bad usage.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    const Command* command = nullptr;
    bool help = false;
    // Before the command only the options of every command; after it, every
    // word is the command's, options of every command included.
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (command != nullptr) {
            words.push_back(w);
        } else if (w == "--quiet" || w == "-q") {
            gCommon.quiet = true;
        } else if (w == "--verbose" || w == "-v") {
            gCommon.verbose = true;
        } else if (w == "--help" || w == "-h") {
            help = true;
        } else if (!w.empty() && w[0] != '-') {
            for (const Command& c : kCommands) {
                if (w == c.name) command = &c;
            }
            if (command == nullptr) {
                fprintf(stderr, "qnedit: unknown command '%s' (see qnedit --help)\n", w.c_str());
                return kExitUsage;
            }
        } else {
            // Other dash words before the command, such as "-x", are kept and passed to the
            // command; so is an empty word.
            words.push_back(w);
        }
    }
    // --help without a command prints the general usage to stdout with success. No command at all
    // prints it to stderr with the usage status.
    if (help && command == nullptr) {
        printUsage(stdout);
        return kExitOk;
    }
    if (command == nullptr) {
        printUsage(stderr);
        return kExitUsage;
    }
    // Logging stays silent unless --verbose was given.
    android::setLogThreshold(gCommon.verbose ? ANDROID_LOG_VERBOSE : ANDROID_LOG_SILENT);
    try {
        // Help for a command goes through the same catch a command uses when it throws
        // HelpRequested itself.
        if (help) throw HelpRequested();
        return command->run(words);
    } catch (const HelpRequested&) {
        fputs(command->help, stdout);
        return kExitOk;
    } catch (const ToolError& e) {
        fprintf(stderr, "qnedit %s: %s\n", command->name, e.what());
        return e.code;
    } catch (const std::exception& e) {
        fprintf(stderr, "qnedit %s: %s\n", command->name, e.what());
        return kExitBadInput;
    }
}
