/* strov: import CSV tables as Strov dataset files, append a CSV's columns to
   one, and inspect, verify, show and export dataset files of versions 1 to 3. */

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "tools/strov/commands/commands.h"
#include "tools/strov/version_report.h"

namespace {

/* CLI11 reports "A subcommand is required" for a word it does not know;
   naming the word helps more. */
bool isUnknownCommand(CLI::App &app, int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '-') return false;
    std::string names;
    for (const CLI::App *command : app.get_subcommands({})) {
        if (command->get_name() == argv[1]) return false;
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    std::fprintf(stderr, "strov: unknown command \"%s\"; the commands are %s\n", argv[1], names.c_str());
    return true;
}

/* strov help [COMMAND] */
int printHelp(CLI::App &app, const std::string &topic)
{
    // App::help() of a parsed command line shows the chosen command's help,
    // here "help" itself: the formatter is asked directly.
    if (topic.empty()) {
        std::cout << app.get_formatter()->make_help(&app, "strov", CLI::AppFormatMode::Normal);
        return 0;
    }
    for (CLI::App *command : app.get_subcommands({}))
        if (command->get_name() == topic) {
            std::cout << command->get_formatter()->make_help(command, "strov " + topic, CLI::AppFormatMode::Normal);
            return 0;
        }
    std::fprintf(stderr, "strov: help: unknown command \"%s\"\n", topic.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Strov dataset files: import a CSV table, append its columns, inspect, verify, show or export a "
                 "dataset file",
                 "strov"};
    app.require_subcommand(1);
    app.set_version_flag("--version", strovtool::versionReport, "print the tool's version and the libraries it finds");

    strovtool::ImportOptions import;
    CLI::App *importCommand = app.add_subcommand("import", "write a CSV file (header row, UTF-8) as a dataset file");
    importCommand->add_option("--format", import.format, "format version to write (default 3)")
        ->check(CLI::IsMember({1, 2, 3}));
    importCommand->add_option("--name", import.name, "dataset name (default: the input's base name)");
    CLI::Option *labels = importCommand->add_option(
        "--labels", import.labelColumn,
        "the column whose cells become the row labels (default: the row numbers); \"\" is the column with an "
        "empty header");
    importCommand->add_option("--delimiter", import.delimiter,
                              "the field delimiter: one character, or tab (default: detected among , tab ; |)");
    importCommand->add_option("--na", import.na,
                              "comma-separated texts that are missing values in numeric columns besides the empty "
                              "cell and pandas' markers, e.g. -,?");
    importCommand
        ->add_option("--type", import.types,
                     "NAME=KIND: the column's kind instead of the inferred one; KIND is bool, int32, double, str4 "
                     "or string (repeatable)")
        ->allow_extra_args(false);
    importCommand->add_flag("--quiet", import.quiet, "print no column summary");
    importCommand->add_option(
        "--keep-default-na", import.keepDefaultNa,
        "yes (default): pandas' missing markers (NA, NULL, NaN, #N/A, None ...) are missing values "
        "in every column; no: they are texts");
    importCommand->add_flag("--keep-empty", import.keepEmpty,
                            "store an empty cell of a text column as the text \"\" instead of a missing value");
    importCommand->add_flag("--vacuum", import.vacuum, "compact the file when it is complete (formats 2 and 3)");
    importCommand->add_option("--library", import.library,
                              "the library file to load (default: $STROV_LIBRARY, or the one installed with strov)");
    importCommand->add_option("INPUT.csv", import.input, "the CSV file, - for standard input")->required();
    importCommand->add_option("OUTPUT", import.output, "the dataset file to write (replaced when complete)")
        ->required();

    strovtool::ImportOptions append;
    CLI::App *appendCommand = app.add_subcommand(
        "append", "add a CSV file's columns to a version-3 or version-2 dataset file of as many rows");
    CLI::Option *appendLabels =
        appendCommand->add_option("--labels", append.labelColumn,
                                  "the column that holds the dataset's row labels, in its order (checked, not stored)");
    appendCommand->add_option("--delimiter", append.delimiter,
                              "the field delimiter: one character, or tab (default: detected among , tab ; |)");
    appendCommand->add_option("--na", append.na,
                              "comma-separated texts that are missing values in numeric columns besides the empty "
                              "cell and pandas' markers");
    appendCommand
        ->add_option("--type", append.types,
                     "NAME=KIND: the column's kind instead of the inferred one (bool, int32, double, str4, string)")
        ->allow_extra_args(false);
    appendCommand->add_flag("--quiet", append.quiet, "print no column summary");
    appendCommand->add_option(
        "--keep-default-na", append.keepDefaultNa,
        "yes (default): pandas' missing markers (NA, NULL, NaN, #N/A, None ...) are missing values "
        "in every column; no: they are texts");
    appendCommand->add_flag("--keep-empty", append.keepEmpty,
                            "store an empty cell of a text column as the text \"\" instead of a missing value");
    appendCommand->add_option("--library", append.library,
                              "the library file to load (default: $STROV_LIBRARY, or the one installed with strov)");
    appendCommand->add_option("INPUT.csv", append.input, "the CSV file, - for standard input")->required();
    appendCommand->add_option("DATASET", append.output, "the dataset file to add the columns to")->required();

    bool json = false;
    std::string inspectFile;
    CLI::App *inspectCommand = app.add_subcommand("inspect", "tell what a dataset file holds");
    inspectCommand->add_flag("--json", json, "print JSON");
    inspectCommand->add_option("FILE", inspectFile, "the dataset file")->required();

    strovtool::HeadOptions head;
    CLI::App *headCommand =
        app.add_subcommand("head", "show a dataset file's first rows as a table, the row labels first");
    headCommand->add_option("-n,--rows", head.rows, "how many rows (default 10)")->check(CLI::NonNegativeNumber);
    CLI::Option *headColumns =
        headCommand->add_option("--columns", head.columns, "the columns to show, in that order (A,B)")->delimiter(',');
    headCommand->add_option("FILE", head.file, "the dataset file")->required();

    std::string verifyFile;
    CLI::App *verifyCommand = app.add_subcommand("verify", "check what a reader of a dataset file relies on");
    verifyCommand->add_option("FILE", verifyFile, "the dataset file")->required();

    std::string recoverFile;
    CLI::App *recoverCommand =
        app.add_subcommand("recover", "roll back the unfinished run a hot journal holds, then verify");
    recoverCommand->add_option("FILE", recoverFile, "the dataset file")->required();

    strovtool::ExportOptions exporting;
    CLI::App *exportCommand = app.add_subcommand(
        "export", "write a dataset file's columns as CSV, labels first; what import wrote comes back as it was");
    CLI::Option *exportColumns =
        exportCommand->add_option("--columns", exporting.columns, "the columns to write, in that order (A,B)")
            ->delimiter(',');
    exportCommand->add_flag("--no-labels", exporting.noLabels, "leave the row labels out");
    exportCommand->add_option("--delimiter", exporting.delimiter,
                              "the field delimiter: one character, or tab (default: the imported CSV's, or a comma)");
    CLI::Option *exportNa = exportCommand->add_option("--na", exporting.na,
                                                      "the text of a missing cell (default: as the CSV had it, or "
                                                      "empty)");
    exportCommand->add_option("--rows", exporting.rows,
                              "FIRST:LAST: only those rows, counted from 1 (FIRST: or :LAST for the rest)");
    exportCommand->add_option("FILE", exporting.file, "the dataset file")->required();
    exportCommand->add_option("OUTPUT.csv", exporting.output, "the CSV file to write; - for standard output")
        ->required();

    std::string helpTopic;
    CLI::App *helpCommand = app.add_subcommand("help", "show this help, or a command's");
    helpCommand->add_option("COMMAND", helpTopic, "the command");

    if (isUnknownCommand(app, argc, argv)) return 2;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    import.labelsGiven = labels->count() > 0;
    append.labelsGiven = appendLabels->count() > 0;
    head.columnsGiven = headColumns->count() > 0;
    exporting.columnsGiven = exportColumns->count() > 0;
    exporting.naGiven = exportNa->count() > 0;

    try {
        if (helpCommand->parsed()) return printHelp(app, helpTopic);
        if (importCommand->parsed()) return strovtool::runImport(import);
        if (appendCommand->parsed()) return strovtool::runAppend(append);
        if (headCommand->parsed()) return strovtool::runHead(head);
        if (inspectCommand->parsed()) return strovtool::runInspect(inspectFile, json);
        if (verifyCommand->parsed()) return strovtool::runVerify(verifyFile);
        if (recoverCommand->parsed()) return strovtool::runRecover(recoverFile);
        return strovtool::runExport(exporting);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "strov: %s\n", e.what());
        return 1;
    }
}
