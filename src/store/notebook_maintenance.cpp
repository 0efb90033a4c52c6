// Repair and compaction of the open notebook. Both run with the window disabled, the busy
// marker and the progress window shown and the maintenance flag set; TMaintenanceScope ends all
// of them on every way out.
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "store/connect.h"
#include "store/notebook.h"
#include "store/quietly.h"
#include "store/schema.h"

namespace qp {

class TNotebookMaintenance {
 public:
  TNotebookMaintenance(TNotebook& notebook, TProgressCaption caption) : FNotebook(notebook) {
    TNotebookEvents& e = notebook.FEvents;
    if (e.SetBusy) e.SetBusy(true);
    notebook.FMaintenance = true;
    if (e.ProgressStart) e.ProgressStart(caption);
  }
  ~TNotebookMaintenance() { End(); }
  TNotebookMaintenance(const TNotebookMaintenance&) = delete;
  TNotebookMaintenance& operator=(const TNotebookMaintenance&) = delete;

  void End() {
    if (FEnded) return;
    FEnded = true;
    TNotebookEvents& e = FNotebook.FEvents;
    if (e.ProgressEnd) e.ProgressEnd();
    FNotebook.FMaintenance = false;
    if (e.SetBusy) e.SetBusy(false);
  }

 private:
  TNotebook& FNotebook;
  bool FEnded = false;
};

namespace {

// Runs one maintenance operation of the engine; its absence or failure is described in
// `problem` (and `notAvailable` set when this engine lacks it).
template <typename F>
bool RunEngineStep(F&& step, const char* what, QString& problem, bool& notAvailable) {
  try {
    step();
    return true;
  } catch (const vdb::EVDBException& e) {
    if (e.NativeError() == vdb::errors::kNotAvailable) {
      notAvailable = true;
      problem = QStringLiteral("%1 is not available in this version of the engine")
                    .arg(QString::fromLatin1(what));
    } else {
      problem = QString::fromStdString(e.what());
    }
  } catch (const std::exception& e) {
    problem = QString::fromStdString(e.what());
  }
  return false;
}

}  // namespace

void TNotebook::ReopenAfterMaintenance(int64_t recNo) {
  if (!Quietly([&] { ConnectAndOpenData(); })) return;
  DataTableAfterOpen();
  if (!FData->Active()) return;
  if (recNo > 0) Quietly([&] { FData->SetRecNo(recNo); });
  OpenSideTables();
}

TRepairResult TNotebook::RepairNotebook(bool reopen) {
  TRepairResult result;
  if (FDatabase->DatabaseFileName().empty() || FReadOnlyMode) return result;
  {
    TNotebookMaintenance scope(*this, TProgressCaption::Repairing);
    // The file's own connection limit is kept; a file never opened here (repair at start) is
    // asked for it, and one that cannot even be opened gets the notebook's default.
    int32_t slotCount = schema::kMaxConnections;
    if (FDatabase->Connected()) {
      slotCount = FDatabase->MaxConnections();
      if (FEvents.SaveCurrentState) Quietly(FEvents.SaveCurrentState);
      WriteKeptPositions();
      Quietly([&] { FDatabase->FlushBuffers(); });
    } else {
      Quietly([&] {
        ConnectWithEverySlot(*FDatabase);
        slotCount = FDatabase->MaxConnections();
      });
    }
    Disconnect();
    // Rebuild with the file's own password, cipher and connection limit, 4096-byte pages and
    // 8 pages per extent; a rebuild that reports failure shows the engine's log. Then the
    // engine's repair, whose log joins the store's own.
    std::string settingsLog;
    bool rebuilt = RunEngineStep(
        [&] {
          if (!FDatabase->ChangeDatabaseSettings(
                  settingsLog, true, slotCount, schema::kPagesPerExtent, schema::kPageSize,
                  FDatabase->CryptoAlgorithm(), FDatabase->Password()))
            throw vdb::EVDBException(settingsLog.empty() ? "Unknown error" : settingsLog, 0);
        },
        "Rebuilding the file", result.EngineProblem, result.NotAvailable);
    if (!rebuilt && !result.NotAvailable && FEvents.ShowErrorLog)
      FEvents.ShowErrorLog(result.EngineProblem);
    QString repairProblem;
    std::string repairLog;
    if (!RunEngineStep([&] { FDatabase->RepairDatabase(repairLog); }, "Repairing the file",
                       repairProblem, result.NotAvailable)) {
      if (!result.EngineProblem.isEmpty()) result.EngineProblem += QStringLiteral("; ");
      result.EngineProblem += repairProblem;
    }
    for (const std::string& text : {settingsLog, repairLog})
      for (const QString& line : QString::fromStdString(text).split(QStringLiteral("\r\n")))
        if (!line.trimmed().isEmpty()) result.Log << line;
    FRepairStart = false;
    scope.End();
    if (Quietly([&] { FDatabase->Open(); })) {
      RememberFileIdentity();
      RepairSections(result.Log);
      result.Done = true;
      Quietly([&] { FDatabase->FlushBuffers(); });
    }
  }
  for (vdb::TVDBTable* table : {FData.get(), FAttach.get()}) Quietly([&] { table->Close(); });
  if (!result.Log.isEmpty()) ShowMessage(kMsgRepaired);
  if (!AfterWriteGroup()) return result;
  ClearTree();
  if (reopen) OpenBase();
  return result;
}

bool TNotebook::CompactNotebook(QString* error) {
  if (!FDatabase->Connected() || FReadOnlyMode) return false;
  QString problem;
  bool notAvailable = false;
  bool done = false;
  {
    TNotebookMaintenance scope(*this, TProgressCaption::Compacting);
    int64_t recNo = 0;
    Quietly([&] { recNo = FData->RecNo(); });
    if (FEvents.SaveCurrentState) Quietly(FEvents.SaveCurrentState);
    WriteKeptPositions();
    Quietly([&] { FDatabase->FlushBuffers(); });
    Disconnect();
    done =
        RunEngineStep([&] { FDatabase->CompactDatabase(); }, "Compaction", problem, notAvailable);
    ReopenAfterMaintenance(recNo);
  }
  if (!done && error) *error = problem;
  if (!FDatabase->Connected() || !FileStillPresent()) CheckDatabaseLost();
  return done;
}

}  // namespace qp
