/*
 * Carries out the new and info commands: RunNotebookCommand parses the command line, allowing
 * --cipher only for new, and hands the parsed line to New or Info. Any parse problem goes to
 * Usage. New refuses an existing file, creates the notebook through TNotebook with the chosen
 * cipher, closes it and prints a summary of its layout. Info probes the file, opens it silent and
 * read-only through the engine directly, sums the Data BLOB sizes over every row of the data table
 * and prints one report. Engine and standard exceptions there become one-line errors returning
 * kExitFailure.
 */
#include "notebook_commands.h"

#include <cstdio>
#include <iostream>

#include "cli_options.h"
#include "engine/base/code_page.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/compress/compression.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "store/layout_check.h"
#include "store/notebook.h"
#include "store/quietly.h"
#include "store/schema.h"

namespace qp::cli {

namespace {

// Writes the problem and the usage of both commands to err; each caller returns this result, so a
// usage error always exits with kExitUsage.
int Usage(std::ostream& err, const std::string& problem) {
  err << "quillpad-cli: " << problem
      << "\nusage: quillpad-cli new NOTEBOOK [--password P] [--cipher NAME]\n"
         "       quillpad-cli info NOTEBOOK [--password P]\n";
  return kExitUsage;
}

int New(const TCommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  // The cipher used when --cipher is absent; the summary reports None instead whenever the
  // password is empty.
  int cipher = vdb::craRijndael_128;
  if (auto it = line.Options.find("cipher"); it != line.Options.end()) {
    const auto parsed = ParseCipher(it->second);
    if (!parsed) return Usage(err, "unknown cipher '" + it->second + "'");
    cipher = *parsed;
  }
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  // Checked before anything is created, so New never goes on to create over an existing file.
  if (fs->FileExists(line.File)) {
    err << "quillpad-cli: " << line.File << " already exists; remove it first\n";
    return kExitFailure;
  }
  // The password reaches the engine converted to the system code page.
  const std::string password = vdb::ToSystemCodePage(PasswordOption(line, in));
  TNotebook notebook(fs);
  int failure = 0;
  // Only the open-failed message is recorded; both the result of CreateNotebook and this flag must
  // be clear for success.
  notebook.Events().ShowMessage = [&](int number) {
    if (number == kMsgOpenFailed) failure = number;
  };
  notebook.Database1().SetDatabaseFileName(line.File);
  if (!notebook.CreateNotebook(password, static_cast<vdb::TVDBCryptoAlgorithm>(cipher)) ||
      failure) {
    err << "quillpad-cli: cannot create the notebook " << line.File << "\n";
    return kExitFailure;
  }
  notebook.CloseForExit();
  // The layout figures come from the schema constants, not from the file just written.
  out << "Created " << line.File << ": empty notebook, page size " << schema::kPageSize << ", "
      << schema::kPagesPerExtent << " pages per extent, " << schema::kMaxConnections
      << " connection, encryption "
      << (password.empty() ? "None" : CipherDisplayName(cipher).toStdString()) << "\n";
  return kExitOk;
}

// Returns 0 when the table does not exist, so a notebook lacking the attachments or icons table
// still gets a count; otherwise it opens a table object on db and counts its records.
int64_t CountRows(vdb::TVDBDatabase& db, const char* name) {
  if (!db.TableExists(name)) return 0;
  vdb::TVDBTable table;
  table.SetDatabase(&db);
  table.SetTableName(name);
  table.Open();
  return table.RecordCount();
}

int Info(const TCommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  if (!fs->FileExists(line.File)) {
    err << "quillpad-cli: " << line.File << ": no such file\n";
    return kExitFailure;
  }
  const std::string password = PasswordOption(line, in);
  try {
    // An empty string means the file was accepted; any other text is printed as the whole error.
    const std::string unusable = vdb::ProbeDatabaseFile(fs, line.File);
    if (!unusable.empty()) {
      err << "quillpad-cli: " << line.File << ": " << unusable << "\n";
      return kExitFailure;
    }
    vdb::TVDBDatabase db;
    db.SetDatabaseName("quillpad-cli info");
    db.SetFileSystem(fs);
    db.SetDatabaseFileName(line.File);
    // Silent and read-only, so info neither asks again for a password nor upgrades, repairs or
    // writes anything.
    db.SetSilentMode(true);
    db.SetReadOnly(true);
    db.SetPasswordText(password);
    db.Open();
    const bool repairNeeded = db.OpenFile().RepairNeeded();
    const double version = db.OpenFile().PageManager().GetDBHeader().Version;
    // The layout check decides whether the file is a notebook at all; its Changes list becomes the
    // Layout line.
    const TLayoutReport layout = InspectLayout(db);
    if (!layout.DataReadable) {
      err << "quillpad-cli: " << line.File << ": not a notebook (no readable table \"data\")\n";
      return kExitFailure;
    }
    vdb::TVDBTable data;
    data.SetDatabase(&db);
    data.SetTableName(schema::kDataTable);
    data.Open();
    int64_t plain = 0, stored = 0;
    vdb::TVDBField& document = data.FieldByName("Data");
    // Adds, for each row, the Data BLOB's uncompressed size and its stored size; e.g. two rows of
    // 1,000 and 3,000 bytes stored in 400 and 900 give 4,000 bytes stored in 1,300.
    for (data.First(); !data.Eof(); data.Next()) {
      auto stream = data.CreateBlobStream(document, vdb::bomRead);
      plain += stream->GetSize();
      stored += stream->GetCompressedSize();
    }
    // The mode is printed only for bzip2; any other algorithm, zlib included, shows 0.
    const int mode =
        document.BLOBCompressionAlgorithm() == vdb::acaBZIP ? document.BLOBCompressionMode() : 0;
    // Stays 0 when the file cannot be opened; the file object lives only inside this block.
    uint64_t fileSize = 0;
    {
      std::unique_ptr<vdb::TVDBFile> file;
      if (fs->OpenFile(line.File, vdb::amReadOnly, vdb::smShareDenyNone, false, &file) == 0)
        file->GetSize(&fileSize);
    }
    char versionText[32];
    // Two decimals, e.g. a version of 1.5 prints as 1.50.
    std::snprintf(versionText, sizeof versionText, "%.2f", version);
    const QStringList changes = layout.Changes();
    out << "Notebook: " << line.File << "\n"
        << "Layout: "
        << (changes.isEmpty()
                ? std::string("current")
                : "an opening would upgrade: " + changes.join(QStringLiteral("; ")).toStdString())
        << "\n"
        << "Engine version: " << versionText << "\n"
        << "Sections: " << data.RecordCount() << "\n"
        << "Attachments: " << CountRows(db, schema::kAttachTable) << "\n"
        << "Icons: " << CountRows(db, schema::kIconsTable) << "\n"
        << "File size: " << GroupedDigits(fileSize).toStdString() << " bytes\n"
        << "Documents: " << GroupedDigits(static_cast<uint64_t>(plain)).toStdString()
        << " bytes, stored in " << GroupedDigits(static_cast<uint64_t>(stored)).toStdString()
        << " bytes\n"
        << "Compression: " << mode << "\n"
        << "Maximum users: " << db.MaxConnections() << "\n"
        << "Encryption: "
        << (db.Password().empty() ? std::string("None")
                                  : CipherDisplayName(db.CryptoAlgorithm()).toStdString())
        << "\n"
        << "Repair needed: " << (repairNeeded ? "yes" : "no") << "\n";
    data.Close();
    db.Close();
  } catch (const vdb::EVDBException& e) {
    // The hint to give --password is added only when no password was given at all.
    if (e.NativeError() == vdb::errors::kIncorrectPassword) {
      err << "quillpad-cli: " << line.File << ": wrong password"
          << (password.empty() ? " (the notebook is encrypted: give --password)" : "") << "\n";
    } else {
      // Engine messages are code page text and are converted before printing.
      err << "quillpad-cli: cannot read " << line.File << ": " << vdb::FromSystemCodePage(e.what())
          << "\n";
    }
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "quillpad-cli: cannot read " << line.File << ": " << e.what() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunNotebookCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err) {
  const bool isNew = !args.empty() && args[0] == "new";
  std::vector<std::string> allowed = {"password"};
  if (isNew) allowed.push_back("cipher");
  std::string problem;
  const auto line = ParseCommandLine(args, allowed, &problem);
  if (!line) return Usage(err, problem);
  return isNew ? New(*line, in, out, err) : Info(*line, in, out, err);
}

}  // namespace qp::cli
