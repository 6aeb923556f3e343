// vtl: build, inspect and search Vantrel's index file from the command line.
#include "cli.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Picks a command by the first argument and hands the rest over. One table feeds both the help
// listing and the lookup in main, so a new row is enough to make a command listed and runnable.
// The value its function returns becomes the exit code of the process.
struct Command {
  const char *name;
  int (*run)(int, char **);
  const char *usage;
  const char *help;
};

const Command kCommands[] = {
    {"index", vtlcli::cmd_index, "vtl index [--db FILE] [ROOT...]",
     "scan the roots (default \"/\") into a new index file"},
    {"stats", vtlcli::cmd_stats, "vtl stats [--db FILE]",
     "print the statistics of an existing index file"},
    {"search", vtlcli::cmd_search, "vtl search [options] TERM...",
     "print the paths that match the terms (see vtl search --help)"},
};

void print_help(FILE *out) {
  fprintf(out,
          "vtl - build and search Vantrel's file-name index\n\n"
          "Commands:\n");
  // Usage is padded to 34 columns so the help texts line up; the longest one, for index, takes 31.
  for (const Command &c : kCommands) fprintf(out, "  %-34s %s\n", c.usage, c.help);
  fprintf(out,
          "\nThe index file is $XDG_DATA_HOME/Vantrel/index.vtl "
          "(~/.local/share/Vantrel/index.vtl) unless --db names another.\n"
          "Run `vtl COMMAND --help` for a command's options.\n\n"
          "Exit codes:\n"
          "  0  success\n"
          "  2  bad command line\n"
          "  3  no usable index file: missing, unreadable, not a file or damaged\n"
          "     (run `vtl index` to rebuild it)\n"
          "  4  a root could not be scanned, the scan was cancelled, or the index file\n"
          "     could not be saved\n"
          "  5  output could not be written\n");
}

}  // namespace

int main(int argc, char **argv) {
  // A closed pipe (vtl search ... | head) ends the program quietly: writes
  // fail with EPIPE and the commands stop.
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    // A call without a command is an error, so the help goes to stderr and a pipe on stdout
    // receives nothing.
    print_help(stderr);
    return vtlcli::kUsage;
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    print_help(stdout);
    return vtlcli::finish_output("--help");
  }
  // The command sees its own name as argv[0], so its parser starts at 1: "vtl search -0 foo"
  // arrives as argc 3 with "search" first.
  for (const Command &c : kCommands)
    if (strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  fprintf(stderr, "vtl: unknown command '%s'; run `vtl --help` for the list\n",
          vtlcli::shown(argv[1], vtlcli::err_is_tty()).c_str());
  return vtlcli::kUsage;
}
