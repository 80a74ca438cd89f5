/* strov: import CSV tables as Strov dataset files, and inspect, verify and
   export dataset files of versions 1 to 3. */

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "tools/strov/commands.h"

int main(int argc, char **argv)
{
    CLI::App app{"Strov dataset files: import a CSV table, inspect, verify or export a dataset file", "strov"};
    app.require_subcommand(1);

    strovtool::ImportOptions import;
    CLI::App *importCommand = app.add_subcommand("import", "write a CSV file (header row, UTF-8) as a dataset file");
    importCommand->add_option("--format", import.format, "format version to write (default 3)")
        ->check(CLI::IsMember({1, 2, 3}));
    importCommand->add_option("--name", import.name, "dataset name (default: the input's base name)");
    importCommand->add_option("--labels", import.labelColumn,
                              "the column whose cells become the row labels (default: the row numbers)");
    importCommand->add_flag("--vacuum", import.vacuum, "compact the file when it is complete (formats 2 and 3)");
    importCommand->add_option("--library", import.library,
                              "the library file to load (default: $STROV_LIBRARY, or the one installed with strov)");
    importCommand->add_option("INPUT.csv", import.input, "the CSV file")->required();
    importCommand->add_option("OUTPUT", import.output, "the dataset file to write (replaced when complete)")->required();

    bool json = false;
    std::string inspectFile;
    CLI::App *inspectCommand = app.add_subcommand("inspect", "tell what a dataset file holds");
    inspectCommand->add_flag("--json", json, "print JSON");
    inspectCommand->add_option("FILE", inspectFile, "the dataset file")->required();

    std::string verifyFile;
    CLI::App *verifyCommand = app.add_subcommand("verify", "check what a reader of a dataset file relies on");
    verifyCommand->add_option("FILE", verifyFile, "the dataset file")->required();

    std::string recoverFile;
    CLI::App *recoverCommand =
        app.add_subcommand("recover", "roll back the unfinished run a hot journal holds, then verify");
    recoverCommand->add_option("FILE", recoverFile, "the dataset file")->required();

    std::string exportFile, exportOutput;
    CLI::App *exportCommand = app.add_subcommand("export", "write a dataset file's columns as CSV, labels first");
    exportCommand->add_option("FILE", exportFile, "the dataset file")->required();
    exportCommand->add_option("OUTPUT.csv", exportOutput, "the CSV file to write")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    try {
        if (importCommand->parsed())
            return strovtool::runImport(import);
        if (inspectCommand->parsed())
            return strovtool::runInspect(inspectFile, json);
        if (verifyCommand->parsed())
            return strovtool::runVerify(verifyFile);
        if (recoverCommand->parsed())
            return strovtool::runRecover(recoverFile);
        return strovtool::runExport(exportFile, exportOutput);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "strov: %s\n", e.what());
        return 1;
    }
}
