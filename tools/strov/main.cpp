/* strov: import CSV tables as Strov dataset files, append a CSV's columns to
   one, and inspect, verify, show and export dataset files of versions 1 to 3. */

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "tools/strov/commands/commands.h"
#include "tools/strov/messages.h"
#include "tools/strov/version_report.h"

namespace {

/* CLI11 reports "A subcommand is required" for a word it does not know;
   naming the word helps more. */
bool isUnknownCommand(CLI::App &app, int argc, char **argv)
{
    // With no argument there is no word to judge, and one that starts with - is an option; both
    // are left to the parser.
    if (argc < 2 || argv[1][0] == '-') return false;
    std::string names;
    // The empty filter yields every declared subcommand. Without an argument the call would yield
    // those already parsed, and nothing has been parsed yet.
    for (const CLI::App *command : app.get_subcommands({})) {
        if (command->get_name() == argv[1]) return false;
        // The comma goes before each name but the first, which gives "import, append, inspect" and
        // so on in the order main declares the commands.
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    // Reached only when no name matched. Nothing is returned but true; main turns that into the
    // exit status.
    strovtool::printMessage("unknown command \"" + std::string(argv[1]) + "\"; the commands are " + names);
    return true;
}

/* strov help [COMMAND] */
int printHelp(CLI::App &app, const std::string &topic)
{
    // App::help() of a parsed command line shows the chosen command's help,
    // here "help" itself: the formatter is asked directly.
    if (topic.empty()) {
        // The name passed in heads the usage line, so it reads "strov" however the program was
        // called.
        std::cout << app.get_formatter()->make_help(&app, "strov", CLI::AppFormatMode::Normal);
        return 0;
    }
    for (CLI::App *command : app.get_subcommands({}))
        if (command->get_name() == topic) {
            // The command's own formatter gets the full "strov import" form of the name, so that
            // the usage line can be typed as it stands.
            std::cout << command->get_formatter()->make_help(command, "strov " + topic, CLI::AppFormatMode::Normal);
            return 0;
        }
    return strovtool::refuse("help: unknown command \"" + topic + "\"");
}

/* The options import and append share: how the CSV is read and its
   columns inferred, the library, the input. */
void addCsvOptions(CLI::App *command, strovtool::ImportOptions &options)
{
    command->add_option("--delimiter", options.delimiter,
                        "the field delimiter: one character, or tab (default: detected among , tab ; |)");
    command->add_option("--na", options.na,
                        "comma-separated texts that are missing values in numeric columns besides the empty cell "
                        "and pandas' markers, e.g. -,?");
    // A list option would otherwise go on taking the words that follow it. Held to one value per
    // occurrence, "--type a=bool --type b=str4" gives two entries, and a file name after either is
    // still read as a positional argument.
    command
        ->add_option("--type", options.types,
                     "NAME=KIND: the column's kind instead of the inferred one; KIND is bool, int32, double, str4 "
                     "or string (repeatable)")
        ->allow_extra_args(false);
    command->add_flag("--quiet", options.quiet, "print no column summary");
    command->add_option("--keep-default-na", options.keepDefaultNa,
                        "yes (default): pandas' missing markers (NA, NULL, NaN, #N/A, None ...) are missing values "
                        "in every column; no: they are texts");
    command->add_flag("--keep-empty", options.keepEmpty,
                      "store an empty cell of a text column as the text \"\" instead of a missing value");
}

// CLI11 fills positional arguments in the order they were added. Import and append both call this
// before they add their own second file, which is what puts the CSV first on the command line.
void addLibraryAndInput(CLI::App *command, strovtool::ImportOptions &options)
{
    command->add_option("--library", options.library,
                        "the library file to load (default: $STROV_LIBRARY, or the one installed with strov)");
    command->add_option("INPUT.csv", options.input, "the CSV file, - for standard input")->required();
}

/* Every command's options, read into what its run takes. */
struct CommandLine {
    // The options are bound to these fields by reference, so the object must stay where it is from
    // the add functions until the parse is over. Import and append declare the same option names,
    // and a struct for each keeps their values apart.
    strovtool::ImportOptions import, append;
    strovtool::HeadOptions head;
    strovtool::ExportOptions exporting;
    bool json = false;
    std::string inspectFile, verifyFile, recoverFile, helpTopic;
    // The app owns the commands and options; these pointers only refer to them and are valid as
    // long as it lives. The add functions and main set them all, and notePresence and run use them
    // without a null check.
    CLI::App *importCommand = nullptr, *appendCommand = nullptr, *inspectCommand = nullptr, *headCommand = nullptr,
             *verifyCommand = nullptr, *recoverCommand = nullptr, *exportCommand = nullptr, *helpCommand = nullptr;
    // The options whose presence a run needs to know.
    CLI::Option *importLabels = nullptr, *appendLabels = nullptr, *headColumns = nullptr, *exportColumns = nullptr,
                *exportNa = nullptr;
};

// Declares import and remembers the command and its --labels option in line, for run and
// notePresence to ask later.
void addImport(CLI::App &app, CommandLine &line)
{
    strovtool::ImportOptions &import = line.import;
    CLI::App *command = line.importCommand =
        app.add_subcommand("import", "write a CSV file (header row, UTF-8) as a dataset file");
    // A version outside the set is a parse error, so it ends in main with kRefused before any
    // command runs.
    command->add_option("--format", import.format, "format version to write (default 3)")
        ->check(CLI::IsMember({1, 2, 3}));
    command->add_option("--name", import.name, "dataset name (default: the input's base name)");
    // The option is kept because an empty text is a real choice here: the value alone cannot tell
    // --labels "" from no --labels at all.
    line.importLabels = command->add_option(
        "--labels", import.labelColumn,
        "the column whose cells become the row labels (default: the row numbers); \"\" is the column with an "
        "empty header");
    addCsvOptions(command, import);
    command->add_flag("--vacuum", import.vacuum, "compact the file when it is complete (formats 2 and 3)");
    addLibraryAndInput(command, import);
    command->add_option("OUTPUT", import.output, "the dataset file to write (replaced when complete)")->required();
}

void addAppend(CLI::App &app, CommandLine &line)
{
    strovtool::ImportOptions &append = line.append;
    // Append has no --format, --name or --vacuum, so those fields of its ImportOptions keep their
    // defaults.
    CLI::App *command = line.appendCommand = app.add_subcommand(
        "append", "add a CSV file's columns to a version-3 or version-2 dataset file of as many rows");
    line.appendLabels =
        command->add_option("--labels", append.labelColumn,
                            "the column that holds the dataset's row labels, in its order (checked, not stored)");
    addCsvOptions(command, append);
    addLibraryAndInput(command, append);
    // The dataset goes into the same output field that import uses for the file it writes, though
    // here the file must already hold a dataset.
    command->add_option("DATASET", append.output, "the dataset file to add the columns to")->required();
}

void addReadingCommands(CLI::App &app, CommandLine &line)
{
    line.inspectCommand = app.add_subcommand("inspect", "tell what a dataset file holds");
    line.inspectCommand->add_flag("--json", line.json, "print JSON");
    line.inspectCommand->add_option("FILE", line.inspectFile, "the dataset file")->required();

    strovtool::HeadOptions &head = line.head;
    line.headCommand = app.add_subcommand("head", "show a dataset file's first rows as a table, the row labels first");
    // Zero passes this check, while a negative count is refused at the parse.
    line.headCommand->add_option("-n,--rows", head.rows, "how many rows (default 10)")->check(CLI::NonNegativeNumber);
    // The delimiter splits one argument into several entries: "A,B" arrives as the two columns A
    // and B, in that order.
    line.headColumns =
        line.headCommand->add_option("--columns", head.columns, "the columns to show, in that order (A,B)")
            ->delimiter(',');
    line.headCommand->add_option("FILE", head.file, "the dataset file")->required();

    line.verifyCommand = app.add_subcommand("verify", "check what a reader of a dataset file relies on");
    line.verifyCommand->add_option("FILE", line.verifyFile, "the dataset file")->required();

    line.recoverCommand =
        app.add_subcommand("recover", "roll back the unfinished run a hot journal holds, then verify");
    line.recoverCommand->add_option("FILE", line.recoverFile, "the dataset file")->required();
}

// The two positional arguments are declared in the order they are typed, FILE and then OUTPUT.csv;
// swapping the declarations would swap what is read and what is written.
void addExport(CLI::App &app, CommandLine &line)
{
    strovtool::ExportOptions &exporting = line.exporting;
    CLI::App *command = line.exportCommand = app.add_subcommand(
        "export", "write a dataset file's columns as CSV, labels first; what import wrote comes back as it was");
    line.exportColumns =
        command->add_option("--columns", exporting.columns, "the columns to write, in that order (A,B)")
            ->delimiter(',');
    command->add_flag("--no-labels", exporting.noLabels, "leave the row labels out");
    command->add_option("--delimiter", exporting.delimiter,
                        "the field delimiter: one character, or tab (default: the imported CSV's, or a comma)");
    // Kept for its presence, because an empty --na asks for empty cells, while leaving it out asks
    // for the text the CSV had.
    line.exportNa =
        command->add_option("--na", exporting.na, "the text of a missing cell (default: as the CSV had it, or empty)");
    command->add_option("--rows", exporting.rows,
                        "FIRST:LAST: only those rows, counted from 1 (FIRST: or :LAST for the rest)");
    command->add_option("FILE", exporting.file, "the dataset file")->required();
    command->add_option("OUTPUT.csv", exporting.output, "the CSV file to write; - for standard output")->required();
}

/* What the options' presence says, once they are parsed. */
void notePresence(CommandLine &line)
{
    // count() tells how often an option was given and is 0 until the command line is parsed, so
    // this has to run after app.parse and before run, which receives line as const.
    line.import.labelsGiven = line.importLabels->count() > 0;
    line.append.labelsGiven = line.appendLabels->count() > 0;
    line.head.columnsGiven = line.headColumns->count() > 0;
    line.exporting.columnsGiven = line.exportColumns->count() > 0;
    line.exporting.naGiven = line.exportNa->count() > 0;
}

// Hands over to the one command that was parsed and returns its exit status as the program's.
int run(CLI::App &app, const CommandLine &line)
{
    if (line.helpCommand->parsed()) return printHelp(app, line.helpTopic);
    if (line.importCommand->parsed()) return strovtool::runImport(line.import);
    if (line.appendCommand->parsed()) return strovtool::runAppend(line.append);
    if (line.headCommand->parsed()) return strovtool::runHead(line.head);
    if (line.inspectCommand->parsed()) return strovtool::runInspect(line.inspectFile, line.json);
    if (line.verifyCommand->parsed()) return strovtool::runVerify(line.verifyFile);
    if (line.recoverCommand->parsed()) return strovtool::runRecover(line.recoverFile);
    // No test is needed for export: the parse demands exactly one command, and the others have
    // been ruled out above. A new command needs its own line before this one, or it would run as
    // an export.
    return strovtool::runExport(line.exporting);
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Strov dataset files: import a CSV table, append its columns, inspect, verify, show or export a "
                 "dataset file",
                 "strov"};
    // Exactly one command must be given; run relies on this.
    app.require_subcommand(1);
    // The report is passed as a function, so the libraries are looked for only when --version is
    // asked for.
    app.set_version_flag("--version", strovtool::versionReport, "print the tool's version and the libraries it finds");
    CommandLine line;
    addImport(app, line);
    addAppend(app, line);
    addReadingCommands(app, line);
    addExport(app, line);
    line.helpCommand = app.add_subcommand("help", "show this help, or a command's");
    // The topic is not required: "strov help" alone leaves it empty, and printHelp then shows the
    // general help.
    line.helpCommand->add_option("COMMAND", line.helpTopic, "the command");

    // This needs the commands declared above, and comes before the parse so that its message
    // replaces CLI11's.
    if (isUnknownCommand(app, argc, argv)) return strovtool::kRefused;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Requests for help or the version arrive as exceptions too. app.exit prints what belongs
        // to each and returns 0 for these; CLI11's various error numbers all become kRefused.
        int status = app.exit(e);
        return status == 0 ? 0 : strovtool::kRefused;
    }
    notePresence(line);
    try {
        // Whatever a command throws ends as a message and kFailed instead of terminating the
        // program.
        return run(app, line);
    } catch (const std::exception &e) {
        strovtool::printMessage(e.what());
        return strovtool::kFailed;
    }
}
