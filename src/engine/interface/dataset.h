// TVDBDataSet: what a database knows of the datasets (tables, queries) that use it. A dataset
// registers with its database while it is open and is closed by it when the database closes
// (queries first, then tables).
#pragma once

namespace vdb {

class TVDBDataSet {
 public:
  virtual ~TVDBDataSet() = default;
  virtual void Close() = 0;
  virtual bool IsQuery() const { return false; }
};

}  // namespace vdb
