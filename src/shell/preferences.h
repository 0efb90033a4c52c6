// Loading and saving ProgramSettings: choosing the store at start (the portable "Quillpad.ini"
// beside the program, else Documents/Vesk Software/Quillpad.ini, else the native store), the
// clamps applied after loading, and writing every key into the chosen store while deleting the
// other one. UI thread only.
#pragma once

#include <QSize>
#include <QString>
#include <memory>

#include "shell/program_settings.h"
#include "shell/settings_store.h"

namespace qp {

inline constexpr char kSettingsFileName[] = "Quillpad.ini";

// The two folders that decide where settings live.
struct TSettingsLocations {
  QString ProgramDir;    // folder of the running executable
  QString DocumentsDir;  // the user's Documents folder

  static TSettingsLocations FromSystem();
  QString PortableIni() const;   // candidate A
  QString DocumentsIni() const;  // candidate B
};

// Facts of the system that change defaults.
struct TSystemFacts {
  bool Russian = false;      // the system locale's language is Russian
  QSize Desktop{1024, 768};  // size of the desktop the window is centred on

  static TSystemFacts FromSystem();
};

// The store the settings are read from at start, and what it says about the mode.
struct TOpenedStore {
  std::unique_ptr<TSettingsStore> Store;
  bool UseIniFile = false;
  bool Portable = false;
};
TOpenedStore OpenStoreForReading(const TSettingsLocations& locations);

// Never fails: missing or unreadable values keep their defaults.
TProgramSettings LoadProgramSettings(const TSettingsLocations& locations,
                                     const TSystemFacts& facts);

// Writes every key into the store selected by settings.UseIniFile and deletes the other store.
// Returns false when the ini file could not be written (the caller does not report it).
bool SaveProgramSettings(const TProgramSettings& settings, const TSettingsLocations& locations);

// The single-instance switch, read from the same store LoadProgramSettings would use.
bool ReadOnlyOneSetting(const TSettingsLocations& locations);

// The portable-mode flag as recomputed after a save: ini mode and the program folder holds the
// settings file.
bool IsPortable(bool useIniFile, const TSettingsLocations& locations);

}  // namespace qp
