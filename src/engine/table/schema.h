// Schema objects of a table: field, index and constraint definitions, each with a name and an
// object id, held in name-searchable lists.
//
// Names are 8-bit text in the system code page, at most 255 bytes; lookups by name ignore case
// (both sides upper-cased as the table list does), lookups by id compare ObjectID. Object ids
// are -1 until the table hands them out from the database-wide counter. Plain values; the
// owning table's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/types/field_catalogue.h"
#include "engine/types/variant.h"

namespace vdb {

class TVDBMetaObjectDef {
 public:
  TVDBMetaObjectDef() = default;
  TVDBMetaObjectDef(std::string name, int32_t objectID = -1)
      : Name(std::move(name)), ObjectID(objectID) {}
  virtual ~TVDBMetaObjectDef() = default;

  std::string Name;
  int32_t ObjectID = -1;
};

class TVDBFieldDef : public TVDBMetaObjectDef {
 public:
  TVDBFieldDef() = default;
  // A field of an advanced type; the base type follows from the catalogue.
  TVDBFieldDef(std::string name, TVDBAdvancedFieldType type, int32_t size = 0);

  TVDBBaseFieldType BaseFieldType = bftUnknown;
  TVDBAdvancedFieldType AdvancedFieldType = aftUnknown;
  int32_t FieldSize = 0;
  // Computed from the field list (not stored): widths and offsets in a record image.
  int DiskDataSize = 0;
  int MemoryDataSize = 0;
  int DiskOffset = 0;
  int MemoryOffset = 0;
  // NULL when the field has no default; otherwise a constant or an expression evaluated on each
  // insert (see default_value.h).
  TVDBVariant DefaultValue;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;

  bool IsAutoInc() const { return IsAutoIncFieldType(AdvancedFieldType); }
  bool IsBlob() const { return IsBlobFieldType(BaseFieldType); }
};

enum TVDBIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };

struct TVDBIndexColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t MaxIndexedSize = 20;
};

// Index options of the host dataset layer.
enum TVDBIndexOption : uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
};

class TVDBIndexDef : public TVDBMetaObjectDef {
 public:
  TVDBIndexDef() = default;
  TVDBIndexDef(std::string name, std::vector<TVDBIndexColumn> columns, bool unique = false,
               bool primary = false)
      : TVDBMetaObjectDef(std::move(name)),
        Unique(unique),
        Primary(primary),
        Columns(std::move(columns)) {}
  // From host index options: `fields`, `descFields` and `caseInsFields` are ';'-separated field
  // names. The descending (case-insensitive) option applies to every column when no columns are
  // listed for it.
  static TVDBIndexDef FromHostOptions(const std::string& name, const std::string& fields,
                                      unsigned options, const std::string& descFields = "",
                                      const std::string& caseInsFields = "");

  TVDBIndexType IndexType = itBTree;
  bool Unique = false;
  bool Primary = false;
  // Not stored: lives in the table's temporary page store and vanishes with its last cursor.
  bool Temporary = false;
  int32_t RootPageNo = -1;
  std::vector<TVDBIndexColumn> Columns;
};

enum TVDBConstraintType : uint8_t { ctPK = 0, ctFK = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4 };

class TVDBConstraintDef : public TVDBMetaObjectDef {
 public:
  virtual TVDBConstraintType ConstraintType() const = 0;
  virtual std::unique_ptr<TVDBConstraintDef> Clone() const = 0;

  int32_t SchemaID = -1;
  int32_t TableID = -1;
  std::string SchemaName;
  std::string TableName;
};

// A constraint on one column: NOT NULL or a value range.
class TVDBColumnConstraintDef : public TVDBConstraintDef {
 public:
  int32_t ColumnID = -1;
  std::string ColumnName;
};

class TVDBConstraintDefNotNull : public TVDBColumnConstraintDef {
 public:
  TVDBConstraintType ConstraintType() const override { return ctNotNull; }
  std::unique_ptr<TVDBConstraintDef> Clone() const override {
    return std::make_unique<TVDBConstraintDefNotNull>(*this);
  }
};

class TVDBConstraintDefCheck : public TVDBColumnConstraintDef {
 public:
  TVDBConstraintType ConstraintType() const override { return ctCheck; }
  std::unique_ptr<TVDBConstraintDef> Clone() const override {
    return std::make_unique<TVDBConstraintDefCheck>(*this);
  }
  TVDBVariant MinValue;  // NULL: no lower bound
  TVDBVariant MaxValue;  // NULL: no upper bound
};

struct TVDBConstraintColumn {
  int32_t ObjectID = -1;
  std::string Name;
};

// A constraint enforced through an index: primary key or unique.
class TVDBIndexConstraintDef : public TVDBConstraintDef {
 public:
  int32_t IndexID = -1;
  std::string IndexName;
  std::vector<TVDBConstraintColumn> Columns;
};

class TVDBConstraintDefPrimary : public TVDBIndexConstraintDef {
 public:
  TVDBConstraintType ConstraintType() const override { return ctPK; }
  std::unique_ptr<TVDBConstraintDef> Clone() const override {
    return std::make_unique<TVDBConstraintDefPrimary>(*this);
  }
};

class TVDBConstraintDefUnique : public TVDBIndexConstraintDef {
 public:
  TVDBConstraintType ConstraintType() const override { return ctUnique; }
  std::unique_ptr<TVDBConstraintDef> Clone() const override {
    return std::make_unique<TVDBConstraintDefUnique>(*this);
  }
};

// A foreign key; never accepted by a table ("Not implemented yet").
class TVDBConstraintDefForeign : public TVDBConstraintDef {
 public:
  TVDBConstraintType ConstraintType() const override { return ctFK; }
  std::unique_ptr<TVDBConstraintDef> Clone() const override {
    return std::make_unique<TVDBConstraintDefForeign>(*this);
  }
};

// Upper-cases a name the way name lookups compare them.
std::string UpperObjectName(const std::string& name);

// A list of schema objects of one kind, in definition order.
template <typename T>
class TVDBMetaObjectDefs {
 public:
  TVDBMetaObjectDefs() = default;
  TVDBMetaObjectDefs(const TVDBMetaObjectDefs& other) { *this = other; }
  TVDBMetaObjectDefs& operator=(const TVDBMetaObjectDefs& other) {
    if (this != &other) {
      FItems.clear();
      for (const auto& item : other.FItems) FItems.push_back(CloneItem(*item));
    }
    return *this;
  }
  TVDBMetaObjectDefs(TVDBMetaObjectDefs&&) noexcept = default;
  TVDBMetaObjectDefs& operator=(TVDBMetaObjectDefs&&) noexcept = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  T& operator[](int i) { return *FItems[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return *FItems[static_cast<size_t>(i)]; }
  T& Add(std::unique_ptr<T> item) {
    FItems.push_back(std::move(item));
    return *FItems.back();
  }
  template <typename U = T>
  U& Add(const U& item) {
    auto copy = std::make_unique<U>(item);
    U& ref = *copy;
    FItems.push_back(std::move(copy));
    return ref;
  }
  void Delete(int i) { FItems.erase(FItems.begin() + i); }
  void Clear() { FItems.clear(); }

  // Position of the named object (case ignored), -1 when absent.
  int IndexOf(const std::string& name) const {
    const std::string upper = UpperObjectName(name);
    for (size_t i = 0; i < FItems.size(); ++i)
      if (UpperObjectName(FItems[i]->Name) == upper) return static_cast<int>(i);
    return -1;
  }
  int IndexOfID(int32_t objectID) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i]->ObjectID == objectID) return static_cast<int>(i);
    return -1;
  }
  T* Find(const std::string& name) {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
  }
  const T* Find(const std::string& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
  }
  T* FindByID(int32_t objectID) {
    const int i = IndexOfID(objectID);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
  }

 private:
  static std::unique_ptr<T> CloneItem(const T& item) {
    if constexpr (requires { item.Clone(); })
      return item.Clone();
    else
      return std::make_unique<T>(item);
  }

  std::vector<std::unique_ptr<T>> FItems;
};

using TVDBFieldDefs = TVDBMetaObjectDefs<TVDBFieldDef>;
using TVDBIndexDefs = TVDBMetaObjectDefs<TVDBIndexDef>;
using TVDBConstraintDefs = TVDBMetaObjectDefs<TVDBConstraintDef>;

// Constraint names: "C_PK$A$B" for a primary index on A and B, "C_Unique$A" for a unique one;
// "$C_NotNull$<table>$<column>" and "$C_Check$<table>$<column>" for field constraints.
std::string IndexConstraintName(const TVDBIndexDef& index);
std::string ColumnConstraintBaseName(TVDBConstraintType type, const std::string& tableName,
                                     const std::string& columnName);
// The base name, or while another constraint of the list has it, the base name followed by a
// random number from 0 to 65534 (a new one each try).
std::string UniqueConstraintName(const TVDBConstraintDefs& constraints, const std::string& base);

}  // namespace vdb
