// What the framework offers storage classes beyond the basic operations:
// read-ahead, key editing, find filtering, links between datasets, query
// parameters and index descriptions.
#include <gtest/gtest.h>

#include "data/dataset.h"
#include "data/datasource.h"
#include "data/dberror.h"
#include "data/indexdefs.h"
#include "data/memdataset.h"
#include "data/params.h"
#include "testdata.h"

namespace fyn {
namespace {

using testing::DefineAccounts;

// A memory dataset that records what the framework asks of its storage.
class THookedDataSet : public TMemoryDataSet {
 public:
  std::vector<int> read_ahead;
  std::vector<bool> find_filtering;
  TRecordBuffer key;
  TDataSource* master = nullptr;

  void StartKey() { BeginKeyEdit(key); }
  void StopKey() { EndKeyEdit(); }
  TDataSource* GetDataSource() const override { return master; }

 protected:
  void SetReadAhead(int rows) override { read_ahead.push_back(rows); }
  void FindFilteringChanged() override { find_filtering.push_back(FilterActive()); }
};

TEST(StorageHooks, ReadAheadCoversTheBufferWindowWhileItFills) {
  THookedDataSet ds;
  DefineAccounts(ds);
  ds.SetBlockReadSize(4);
  ds.SetBlockReadSize(-1);  // ignored
  EXPECT_EQ(ds.BlockReadSize(), 4);
  TDataSource source(&ds);
  TDataLink grid;
  grid.SetBufferCount(7);
  grid.SetDataSource(&source);
  ds.Open();
  ASSERT_GE(ds.read_ahead.size(), 2u);
  EXPECT_EQ(ds.read_ahead[ds.read_ahead.size() - 2], 7);  // during the fill
  EXPECT_EQ(ds.read_ahead.back(), 4);                    // and after it
  ds.read_ahead.clear();
  ds.SetBlockReadSize(9);
  EXPECT_EQ(ds.read_ahead, (std::vector<int>{9}));
  ds.read_ahead.clear();
  ds.Last();
  EXPECT_EQ(ds.read_ahead, (std::vector<int>{9, 9}));  // the window is smaller
}

TEST(StorageHooks, KeyEditingWritesTheKeyBufferAndEndsOnBrowseCheck) {
  THookedDataSet ds;
  DefineAccounts(ds);
  ds.Open();
  const std::string first = ds.FieldByName("_Name").AsString();
  ds.StartKey();
  EXPECT_EQ(ds.State(), TDataSetState::SetKey);
  ds.FieldByName("_Name").SetAsString("Key");  // no edit mode needed
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), "Key");
  EXPECT_FALSE(ds.Modified());
  ds.StopKey();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), first);  // the record is untouched
  EXPECT_EQ(std::get<std::string>(ds.key.values[1]), "Key");
  ds.StartKey();
  ds.Next();  // any navigation ends key editing first
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  ds.StartKey();
  ds.Close();
  EXPECT_EQ(ds.State(), TDataSetState::Inactive);
}

TEST(StorageHooks, FindTellsTheStorageWhenItFiltersAnUnfilteredDataset) {
  THookedDataSet ds;
  DefineAccounts(ds);
  ds.Open();
  ds.SetFilter("_Flag = TRUE");
  ASSERT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.find_filtering, (std::vector<bool>{true, false}));
  ds.find_filtering.clear();
  ds.SetFiltered(true);
  ASSERT_TRUE(ds.FindNext());
  EXPECT_TRUE(ds.find_filtering.empty());  // filtered anyway: nothing to switch
}

TEST(StorageHooks, IsLinkedToFollowsTheChainOfSources) {
  THookedDataSet a, b, c;
  TDataSource sa(&a), sb(&b), sc(&c);
  EXPECT_TRUE(a.IsLinkedTo(&sa));
  EXPECT_FALSE(a.IsLinkedTo(&sb));
  b.master = &sa;  // b takes values from a, c from b
  c.master = &sb;
  EXPECT_TRUE(a.IsLinkedTo(&sc));  // a source showing c leads back to a
  EXPECT_FALSE(c.IsLinkedTo(&sa));
  a.master = &sc;  // a loop of sources ends the walk
  EXPECT_TRUE(b.IsLinkedTo(&sa));
  TDataSource empty;
  EXPECT_FALSE(a.IsLinkedTo(&empty));
  EXPECT_FALSE(a.IsLinkedTo(nullptr));
}

TEST(Params, NamesRepeatAndValuesCarryOverByName) {
  TParams params;
  params.Add("Account");
  params.Add("From");
  params.Add("account");
  EXPECT_FALSE(params[0].Bound());
  params.SetValue("ACCOUNT", int64_t{7});
  EXPECT_EQ(std::get<int64_t>(params[2].Value()), 7);  // every use of the name
  EXPECT_TRUE(params[0].Bound());
  params.ParamByName("from").SetDataType(TFieldType::Date);
  params[1].Clear();
  EXPECT_TRUE(params[1].IsNull());
  EXPECT_TRUE(params[1].Bound());  // an explicit NULL
  try {
    params.ParamByName("To");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'To' not found");
  }
  TParams rescanned;
  rescanned.Add("From");
  rescanned.Add("To");
  rescanned.AssignValues(params);
  EXPECT_EQ(rescanned[0].DataType(), TFieldType::Date);
  EXPECT_TRUE(rescanned[0].Bound());
  EXPECT_FALSE(rescanned[1].Bound());
}

TEST(IndexDefs, FindByNameOrFields) {
  TIndexDefs defs;
  EXPECT_FALSE(defs.Updated());
  defs.Assign({{"PK", true, false, "_ID", ""}, {"ByTwo", false, true, "_A;_B", "_B"}});
  EXPECT_TRUE(defs.Updated());
  EXPECT_EQ(defs.Find("byTWO")->fields, "_A;_B");
  EXPECT_EQ(defs.FindByFields(" _a ; _b")->name, "ByTwo");
  EXPECT_EQ(defs.FindByFields("_A"), nullptr);  // a leading part is not the index
  EXPECT_EQ(defs.FindByFields(""), nullptr);
  defs.MarkStale();
  EXPECT_FALSE(defs.Updated());
  EXPECT_EQ(SplitFieldNames(" a;;b ; "), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace fyn
