// Helpers of the section tree model tests: a GUI application (fonts and the palette need one),
// a notebook with its tree and model watched by QAbstractItemModelTester, a count of the
// model's signals, and the model's pre-order listing.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "store/section_tree.h"
#include "store/section_tree_model.h"
#include "store_fixture.h"

namespace qp::test {

// One GUI application for the whole test program (offscreen unless told otherwise); kept
// reachable until exit.
inline void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "store_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// The model's signals since the last Clear, and which sections (by `Tag`) dataChanged named
// with which roles.
struct TModelSignals {
  int Inserted = 0, Removed = 0, Moved = 0, Reset = 0, Changed = 0, LayoutChanged = 0;
  std::map<int32_t, std::set<int>> ChangedRoles;
  void Clear() {
    Inserted = Removed = Moved = Reset = Changed = LayoutChanged = 0;
    ChangedRoles.clear();
  }
  bool WasChanged(int32_t tag, int role) const {
    auto it = ChangedRoles.find(tag);
    return it != ChangedRoles.end() && it->second.count(role);
  }
  void Watch(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++Inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this] { ++Removed; });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [this] { ++Moved; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++Reset; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++LayoutChanged; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles) {
                       ++Changed;
                       for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                         const int32_t tag = topLeft.siblingAtRow(row).data(kTagRole).toInt();
                         ChangedRoles[tag].insert(roles.begin(), roles.end());
                       }
                     });
  }
};

// One item of the model's pre-order listing below the root.
struct TListedItem {
  int32_t Idx, Depth, Tag;
  QString Name;
  bool Exp;
  bool operator==(const TListedItem&) const = default;
};
inline void PrintTo(const TListedItem& item, std::ostream* os) {
  *os << "{Idx " << item.Idx << ", depth " << item.Depth << ", tag " << item.Tag << ", \""
      << item.Name.toStdString() << "\"" << (item.Exp ? ", expanded}" : "}");
}

inline void ListBelow(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                      std::vector<TListedItem>& out) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    out.push_back({index.data(kIdxRole).toInt(), depth, index.data(kTagRole).toInt(),
                   index.data(Qt::DisplayRole).toString(), index.data(kExpRole).toBool()});
    ListBelow(model, index, depth + 1, out);
  }
}

// The sections in the model's pre-order (the root left out), with their depth below the root.
inline std::vector<TListedItem> ModelListing(const TSectionTreeModel& model) {
  std::vector<TListedItem> out;
  ListBelow(model, model.RootIndex(), 1, out);
  return out;
}

// The tree's rows in `Idx` order in the same form.
inline std::vector<TListedItem> TreeListing(const TSectionTree& tree) {
  std::vector<TListedItem> out;
  for (const TSectionRow& row : tree.Rows())
    out.push_back({row.Idx, row.Level, row.Tag, row.Name, row.Exp});
  return out;
}

// A notebook on the fault file system, its tree and the model over it, watched throughout.
struct TModelFixture {
  explicit TModelFixture(const QString& path = "/notes/tree.vik") {
    EnsureGuiApplication();
    EXPECT_TRUE(Book.Notebook.NewNotebook(path));
    Tree.LoadTree();
    Model = std::make_unique<TSectionTreeModel>(Book.Notebook);
    Tester = std::make_unique<QAbstractItemModelTester>(
        Model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Signals.Watch(*Model);
  }
  ~TModelFixture() {
    Tester.reset();
    Model.reset();
  }

  vdb::test::TFaultFileSystem Fs;
  TNotebookFixture Book{&Fs};
  TSectionTree& Tree = Book.Notebook.Tree();
  std::unique_ptr<TSectionTreeModel> Model;
  std::unique_ptr<QAbstractItemModelTester> Tester;
  TModelSignals Signals;
};

}  // namespace qp::test
