/*
 * Tests that links attached to a TDataSource are told of a TMemoryDataSet's changes in the
 * expected order and form. TRecordingLink logs each notification as a short string. Take hands
 * back that log and empties it, so each check sees only the events since the previous Take. Bound
 * wires the accounts fixture, a source and a recording link together, and the tests drive the
 * dataset and compare the logs. Later tests cover link and source lifetimes, the source's Enabled
 * and AutoEdit switches, and TFieldDataLink through TFakeEdit, which stands in for a single-field
 * control.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data/datasource.h"
#include "data/dberror.h"
#include "data/fieldlink.h"
#include "data/memdataset.h"
#include "testdata.h"

namespace fyn {
namespace {

using testing::DefineAccounts;
using Names = std::vector<std::string>;

// Records every notification; the defaults' chaining is cut so each event
// shows once, under its own name.
class TRecordingLink : public TDataLink {
 public:
  // Swapping the log out leaves it empty for the next step; tests call Take without checking the
  // result to throw away events they do not care about.
  Names Take() {
    Names out;
    out.swap(log_);
    return out;
  }
  // Optional hook run from UpdateData, so a test can act as a control writing its pending input
  // while the dataset asks for it.
  std::function<void()> on_update_data;

 protected:
  void ActiveChanged() override { log_.push_back(Active() ? "Active" : "Inactive"); }
  void CheckBrowseMode() override { log_.push_back("CheckBrowseMode"); }
  void DataSetChanged() override { log_.push_back("DataSetChanged"); }
  void DataSetScrolled(int distance) override {
    log_.push_back("Scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { log_.push_back(Editing() ? "Editing" : "NotEditing"); }
  void LayoutChanged() override { log_.push_back("LayoutChanged"); }
  void RecordChanged(TField* field) override {
    log_.push_back("RecordChanged " + (field ? field->FieldName() : std::string("*")));
  }
  void UpdateData() override {
    log_.push_back("UpdateData");
    if (on_update_data) on_update_data();
  }

 private:
  Names log_;
};

// Members are built in declaration order, so ds exists before source takes its address, and link
// is destroyed first. The dataset is left closed, so the link starts inactive.
struct Bound {
  TMemoryDataSet ds;
  TDataSource source{&ds};
  TRecordingLink link;
  Bound() {
    DefineAccounts(ds);
    link.SetDataSource(&source);
  }
};

TEST(DataLink, FollowsTheDatasetThroughItsStates) {
  Bound b;
  EXPECT_FALSE(b.link.Active());
  b.ds.Open();
  EXPECT_EQ(b.link.Take(), (Names{"Active"}));
  b.ds.Next();
  EXPECT_EQ(b.link.Take(), (Names{"CheckBrowseMode", "Scrolled 1"}));
  b.ds.Edit();
  // A null field is logged as "*", which stands for a change to the whole record rather than to
  // one field.
  EXPECT_EQ(b.link.Take(), (Names{"CheckBrowseMode", "Editing", "RecordChanged *"}));
  b.ds.FieldByName("_Name").SetAsString("B2");
  EXPECT_EQ(b.link.Take(), (Names{"RecordChanged _Name"}));
  b.ds.Post();
  // UpdateData comes first, so pending control input reaches the record before it is posted and
  // before the links hear that editing ended.
  EXPECT_EQ(b.link.Take(),
            (Names{"UpdateData", "CheckBrowseMode", "NotEditing", "DataSetChanged"}));
  b.ds.Close();
  EXPECT_EQ(b.link.Take(), (Names{"Inactive"}));
}

// In Edit state, CheckBrowseMode posts the record. The hook's write lands before that post, so the
// value survives and the state returns to Browse.
TEST(DataLink, UpdateDataWritesPendingInputBeforeThePost) {
  Bound b;
  b.ds.Open();
  b.link.on_update_data = [&] { b.ds.FieldByName("_Name").SetAsString("typed"); };
  b.ds.Edit();
  b.ds.CheckBrowseMode();  // the control's input counts as a change
  EXPECT_EQ(b.ds.FieldByName("_Name").AsString(), "typed");
  EXPECT_EQ(b.ds.State(), TDataSetState::Browse);
}

// Disabling nests: after two DisableControls only the second EnableControls releases the links.
// The many posts then collapse into one DataSetChanged and one OnDataChange.
TEST(DataLink, NothingArrivesWhileControlsAreDisabled) {
  Bound b;
  b.ds.Open();
  b.link.Take();
  int data_changes = 0;
  b.source.OnDataChange = [&](TDataSource&, TField*) { ++data_changes; };
  b.ds.DisableControls();
  b.ds.DisableControls();
  for (b.ds.First(); !b.ds.Eof(); b.ds.Next()) {
    b.ds.Edit();
    b.ds.FieldByName("_Flag").SetAsBoolean(true);
    b.ds.Post();
  }
  b.ds.EnableControls();
  EXPECT_TRUE(b.link.Take().empty());
  EXPECT_EQ(data_changes, 0);
  b.ds.EnableControls();
  EXPECT_EQ(b.link.Take(), (Names{"DataSetChanged"}));
  EXPECT_EQ(data_changes, 1);
  b.ds.EnableControls();  // unmatched: harmless
  EXPECT_TRUE(b.link.Take().empty());

  // A state change hidden by the disabling is reported at the end.
  b.ds.DisableControls();
  b.ds.Edit();
  b.ds.EnableControls();
  // The Edit that happened while controls were disabled is replayed as Editing before the closing
  // DataSetChanged.
  EXPECT_EQ(b.link.Take(), (Names{"Editing", "DataSetChanged"}));
  b.ds.DisableControls();  // and nothing at all when nothing happened
  b.ds.EnableControls();
  EXPECT_TRUE(b.link.Take().empty());
}

// Trace with a 3-row window over 5 records: the first two Next calls move the active row 0→1→2
// with no scroll. After that the window shifts by one per Next and the active row stays at 2,
// ending on the fifth record.
TEST(DataLink, AGridWindowTracksTheActiveRecord) {
  Bound b;
  b.link.SetBufferCount(3);
  b.ds.Open();
  b.link.Take();
  EXPECT_EQ(b.link.RecordCount(), 3);
  struct Step {
    int active;
    const char* scroll;
  } steps[] = {{1, "Scrolled 0"}, {2, "Scrolled 0"}, {2, "Scrolled 1"}, {2, "Scrolled 1"}};
  for (const Step& s : steps) {
    b.ds.Next();
    EXPECT_EQ(b.link.ActiveRecord(), s.active);
    EXPECT_EQ(b.link.Take(), (Names{"CheckBrowseMode", s.scroll}));
  }
  // The window now shows Gamma, delta, Epsilon; a painter reads each row.
  Names shown;
  int saved = b.link.ActiveRecord();
  for (int i = 0; i < b.link.RecordCount(); ++i) {
    // Moving the active row is how a painter reads each window row. Restoring it afterwards puts
    // the dataset's current record back on Epsilon.
    b.link.SetActiveRecord(i);
    shown.push_back(b.ds.FieldByName("_Name").AsString());
  }
  b.link.SetActiveRecord(saved);
  EXPECT_EQ(shown, (Names{"Gamma", "delta", "Epsilon"}));
  EXPECT_EQ(b.ds.FieldByName("_Name").AsString(), "Epsilon");
  // Valid rows are 0..RecordCount-1, so row 3 of a 3-row window throws.
  EXPECT_THROW(b.link.SetActiveRecord(3), EDatabaseError);
  b.ds.First();
  EXPECT_EQ(b.link.ActiveRecord(), 0);
  b.ds.MoveBy(-1);  // already at Bof: no movement, no scroll notice
  b.link.Take();
  // The window is capped by the 5 records the dataset holds.
  b.link.SetBufferCount(10);  // larger than the dataset
  EXPECT_EQ(b.link.RecordCount(), 5);
  // Shrinking the window keeps the current record, which First left on Alpha.
  b.link.SetBufferCount(2);
  EXPECT_EQ(b.link.RecordCount(), 2);
  EXPECT_EQ(b.ds.FieldByName("_Name").AsString(), "Alpha");
}

// Each link keeps its own window over the dataset's records. The single-buffer edit link always
// reports row 0, while the 4-row grid reports where the current record sits in its window.
TEST(DataLink, TwoWindowsOfDifferentSizesShareTheBuffers) {
  Bound b;
  TRecordingLink edit;  // a single-record control beside the grid
  edit.SetDataSource(&b.source);
  b.link.SetBufferCount(4);
  b.ds.Open();
  b.ds.Last();
  EXPECT_EQ(b.link.ActiveRecord(), 3);
  EXPECT_EQ(edit.ActiveRecord(), 0);
  EXPECT_EQ(edit.RecordCount(), 1);
  b.ds.Prior();
  EXPECT_EQ(b.link.ActiveRecord(), 2);
  EXPECT_EQ(edit.ActiveRecord(), 0);
  EXPECT_EQ(b.ds.FieldByName("_Name").AsString(), "delta");
}

// Disabling the source makes its links inactive and its State Inactive even though the dataset
// stays open. Scrolling while disabled is not delivered. With AutoEdit off, a link's Edit request
// fails, and a read-only link reports no editing.
TEST(DataSource, EnabledAndAutoEditGovernTheLinks) {
  Bound b;
  b.ds.Open();
  int state_changes = 0;
  b.source.OnStateChange = [&](TDataSource&) { ++state_changes; };
  b.link.Take();
  b.source.SetEnabled(false);
  EXPECT_FALSE(b.link.Active());
  EXPECT_EQ(b.source.State(), TDataSetState::Inactive);
  b.ds.Next();
  EXPECT_EQ(b.link.Take(), (Names{"Inactive"}));
  b.source.SetEnabled(true);
  EXPECT_EQ(b.link.Take(), (Names{"Active"}));
  b.source.SetAutoEdit(false);
  EXPECT_FALSE(b.link.Edit());
  b.source.SetAutoEdit(true);
  EXPECT_TRUE(b.link.Edit());
  EXPECT_EQ(b.ds.State(), TDataSetState::Edit);
  b.link.SetReadOnly(true);
  EXPECT_FALSE(b.link.Editing());
  EXPECT_EQ(state_changes, 3);
}

// Destroying the source in the inner scope detaches the link. It is told Inactive once and
// afterwards hears nothing of the dataset, and its window is empty.
TEST(DataLinkLifetime, ALinkOutlivingItsSourceIsDetached) {
  TMemoryDataSet ds;
  DefineAccounts(ds);
  ds.Open();
  TRecordingLink link;
  {
    TDataSource source(&ds);
    link.SetBufferCount(3);
    link.SetDataSource(&source);
    EXPECT_TRUE(link.Active());
    link.Take();
  }
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_EQ(link.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Take(), (Names{"Inactive"}));
  ds.Next();  // the dataset no longer knows the source
  ds.Last();
  EXPECT_TRUE(link.Take().empty());
  EXPECT_EQ(link.RecordCount(), 0);
}

// Destroying the dataset while it is in Edit leaves the source with no dataset. The link is told
// Inactive and then NotEditing, and can no longer start an edit.
TEST(DataLinkLifetime, ASourceOutlivingItsDatasetIsDetached) {
  TDataSource source;
  TRecordingLink link;
  link.SetDataSource(&source);
  {
    TMemoryDataSet ds;
    DefineAccounts(ds);
    source.SetDataSet(&ds);
    ds.Open();
    ds.Edit();
    link.Take();
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), TDataSetState::Inactive);
  EXPECT_EQ(link.Take(), (Names{"Inactive", "NotEditing"}));
  EXPECT_FALSE(link.Edit());
}

// The OnStateChange handler destroys a link in the middle of Open's notifications. The survivor
// must still get its Active notice, so delivery has to cope with links leaving the list.
TEST(DataLinkLifetime, LinksMayGoAwayInsideANotification) {
  TMemoryDataSet ds;
  DefineAccounts(ds);
  TDataSource source(&ds);
  auto doomed = std::make_unique<TRecordingLink>();
  TRecordingLink survivor;
  doomed->SetDataSource(&source);
  survivor.SetDataSource(&source);
  source.OnStateChange = [&](TDataSource&) { doomed.reset(); };
  ds.Open();
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(survivor.Take(), (Names{"Active"}));
  source.OnStateChange = nullptr;
  ds.Next();
  EXPECT_EQ(survivor.Take(), (Names{"CheckBrowseMode", "Scrolled 1"}));
}

TEST(DataLinkLifetime, RebindingMovesTheLinkBetweenSources) {
  TMemoryDataSet a, b;
  DefineAccounts(a);
  DefineAccounts(b, false);
  a.Open();
  b.Open();
  TDataSource sa(&a), sb(&b);
  TRecordingLink link;
  link.SetDataSource(&sa);
  EXPECT_EQ(link.Take(), (Names{"Active"}));
  // Both datasets are open, so swapping the source's dataset changes nothing the link can see
  // apart from DataSet().
  sa.SetDataSet(&b);  // the source switches datasets: both open, no activity change
  EXPECT_TRUE(link.Take().empty());
  EXPECT_EQ(link.DataSet(), &b);
  // After rebinding, moves in a go unheard. Append on b gives the same CheckBrowseMode, Editing,
  // DataSetChanged sequence as an edit.
  link.SetDataSource(&sb);
  a.Next();
  b.Append();
  EXPECT_EQ(link.Take(), (Names{"CheckBrowseMode", "Editing", "DataSetChanged"}));
}

// A stand-in for a single-field control: its "text" follows the field and
// typed text is written back when the dataset asks before a post.
struct TFakeEdit {
  TFieldDataLink link;
  std::string text;
  int reloads = 0;
  explicit TFakeEdit(TDataSource* source, const std::string& field) {
    // Reloading falls back to empty text when the link has no field, for example after the dataset
    // closes. reloads counts how often this runs.
    link.OnDataChange = [this] {
      ++reloads;
      text = link.Field() ? link.Field()->AsString() : "";
    };
    // Runs when the dataset collects pending input before a post, writing the typed text into the
    // field.
    link.OnUpdateData = [this] { link.Field()->SetAsString(text); };
    link.SetFieldName(field);
    link.SetDataSource(source);
  }
  // Typed text is dropped when Edit is refused. Modified marks the link so the next post asks for
  // its text.
  void Type(const std::string& typed) {
    if (!link.Edit()) return;
    text = typed;
    link.Modified();
  }
};

// The field is only resolved once the dataset opens, and typed text stays outside the record until
// Post. Cancel reloads the text from the record, and Close clears both the field and the text.
TEST(FieldDataLink, ShowsTheFieldAndWritesTypedTextBackAtPost) {
  TMemoryDataSet ds;
  DefineAccounts(ds);
  TDataSource source(&ds);
  TFakeEdit edit(&source, "_name");  // field names ignore case
  EXPECT_EQ(edit.link.Field(), nullptr);
  ds.Open();
  ASSERT_NE(edit.link.Field(), nullptr);
  EXPECT_EQ(edit.text, "Alpha");
  ds.Next();
  EXPECT_EQ(edit.text, "beta");
  edit.Type("Beta two");
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), "beta");  // not yet written
  ds.Post();
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), "Beta two");
  EXPECT_FALSE(edit.link.IsModified());
  // Another field's change does not disturb pending input.
  edit.Type("pending");
  int reloads = edit.reloads;
  // A change to a different field does not call OnDataChange for this link, so "pending" is not
  // overwritten.
  ds.FieldByName("_Balance").SetAsString("5");
  EXPECT_EQ(edit.reloads, reloads);
  EXPECT_EQ(edit.text, "pending");
  ds.Cancel();
  EXPECT_EQ(edit.text, "Beta two");
  ds.Close();
  EXPECT_EQ(edit.link.Field(), nullptr);
  EXPECT_EQ(edit.text, "");
}

// Each refusal comes from a different source: a field name that matches nothing, a read-only
// field, a source with AutoEdit off (CanModify still true), and a read-only dataset.
TEST(FieldDataLink, RefusesEditsItCannotMake) {
  TMemoryDataSet ds;
  DefineAccounts(ds);
  TDataSource source(&ds);
  TFakeEdit missing(&source, "NoSuchField");
  TFakeEdit id(&source, "_ID");
  ds.Open();
  EXPECT_EQ(missing.link.Field(), nullptr);
  EXPECT_FALSE(missing.link.Edit());
  ds.FieldByName("_ID").SetReadOnly(true);
  EXPECT_FALSE(id.link.CanModify());
  EXPECT_FALSE(id.link.Edit());
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  source.SetAutoEdit(false);
  TFakeEdit name(&source, "_Name");
  EXPECT_TRUE(name.link.CanModify());
  EXPECT_FALSE(name.link.Edit());  // the source does not put the dataset into Edit
  ds.SetReadOnly(true);
  EXPECT_FALSE(name.link.CanModify());
}

}  // namespace
}  // namespace fyn
