// The engine's datasets: a table or a query result seen through the
// data-access framework's row-at-a-time interface, carried out on an engine
// cursor. TZNTDataSet maps record buffers, fields, navigation, editing,
// filters, locate and bookmarks onto the cursor; TZNTDBDataSet finds its
// database component by name; TZNTTable opens one table with its index
// order, key search, ranges and master link; TZNTQuery prepares and runs one
// SQL statement. Engine failures reach the caller as EZNTError, misuse as the
// framework's EDatabaseError with fixed texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/zntcomperror.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/indexdefs.h"
#include "data/params.h"
#include "rtl/stream.h"
#include "rtl/stringlist.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTCursor;
class TZNTIndexedLocalCursor;
class TZNTDatabase;
class TZNTLocalDatabaseManager;
class TZNTStatementManager;
class TZNTTableManager;
class TZNTBlobStream;

// The field type a column of engine type `type` maps onto; an identity
// INTEGER column is an auto-increment field.
fyn::TFieldType ZNTFieldTypeOf(const TZNTDataType& type, bool identity);
// The value of `value` as a field of `type` holds it (null stays null).
fyn::TVariant ZNTVariantOf(const TZNTValue& value, fyn::TFieldType type);
// Stores `variant` into `target` by the engine's conversion rules (error
// err::Value when it does not fit); null makes it NULL.
void ZNTAssignVariant(TZNTValue& target, const fyn::TVariant& variant);

// The engine's quoting of a text as an SQL string literal: between single
// quotes, a single quote doubled, and each character below 32 other than
// line feed and carriage return written as '+#<code>+' so that the literal
// stays on its lines ('a'+#1+'b').
std::string ZNTQuotedStr(std::string_view text);

enum class TZNTBlobStreamMode { Read, Write, ReadWrite };

// A dataset over an engine cursor. The cursor is made by the class below
// (CreateCursor) when the dataset opens and freed when it closes; the
// dataset owns it in between.
//
// Invariants (CheckInvariants):
//  1. open exactly when a cursor is held; the field definitions then map
//     one to one onto the cursor's visible columns (columns_);
//  2. a filter handle is held only while open, and is active on the cursor
//     exactly when the framework's filter is in force (FilterActive) and
//     its text is not blank;
//  3. position_ is Row only when the cursor stands on a live row.
class TZNTDataSet : public fyn::TDataSet {
 public:
  // Block-read size 10 rows.
  TZNTDataSet();
  // Closes (a pending change is dropped, never posted).
  ~TZNTDataSet() override;

  // The open cursor; null while closed.
  TZNTCursor* Cursor() const noexcept { return cursor_.get(); }
  // The read-ahead last handed to the cursor (rows).
  int CursorReadAhead() const noexcept { return read_ahead_; }

  // Bookmarks are the row's key in the cursor's active index (and its
  // __RowID for a non-primary index), or its row number in physical order.
  int CompareBookmarks(const fyn::TBookmark& a, const fyn::TBookmark& b) const override;
  // Whether the bookmarked row still exists; the position is kept.
  bool BookmarkValid(const fyn::TBookmark& bookmark) const override;
  bool CanModify() const override;

  // With copy-on-append, Insert and Append start the new row from the
  // values of the current row (a generated column still gets its value when
  // the row is posted); off by default.
  bool CopyOnAppend() const noexcept { return copy_on_append_; }
  void SetCopyOnAppend(bool value) noexcept { copy_on_append_ = value; }

  // A stream over blob or memo field `field` of the active record. Writing
  // requires edit or insert mode ("Table is not in edit or insert mode") and
  // a writable field ("Field '%s' cannot be modified"). The caller owns it.
  std::unique_ptr<TZNTBlobStream> CreateBlobStream(fyn::TField& field, TZNTBlobStreamMode mode);

  // Describes the first broken invariant, the framework's first; empty when
  // all hold. The framework's CheckInvariants asserts it.
  std::string VerifyInvariants() const override;

 protected:
  // The cursor for an opening dataset (raising what opening raises).
  virtual std::unique_ptr<TZNTCursor> CreateCursor() = 0;
  // Frees the cursor; subclasses release what goes with it. Never raises.
  virtual void DestroyCursor() noexcept;
  // The cursor as an indexed cursor (tables and query results are); null
  // otherwise.
  TZNTIndexedLocalCursor* IndexedCursor() const noexcept { return indexed_; }
  // The position in the cursor's row of field definition `def` (0-based).
  size_t ColumnOf(int def) const { return columns_.at(def); }
  // The cursor's row into the data slots of `buffer`, and back.
  void LoadBuffer(const TZNTValues& row, fyn::TRecordBuffer& buffer) const;
  void StoreBuffer(const fyn::TRecordBuffer& buffer, TZNTValues& row) const;
  // Reads the cursor's current row (as it stands after a move) into
  // `buffer` with its bookmark; the dataset now stands on that row.
  void ReadCurrent(fyn::TRecordBuffer& buffer, bool reread);
  // The cursor moved by itself (key search, range, index switch): where it
  // stands now is where the dataset stands.
  void CursorMoved();
  // Runs `work`, turning engine failures into EZNTError.
  template <class F>
  static auto Guard(F&& work) -> decltype(work());

  void InternalOpen() override;
  void InternalClose() noexcept override;
  void InternalFirst() override;
  void InternalLast() override;
  fyn::TGetResult GetRecord(fyn::TRecordBuffer& buffer, fyn::TGetMode mode) override;
  void InternalGotoBookmark(const fyn::TBookmark& bookmark) override;
  void InternalPrepareNewRecord(const fyn::TRecordBuffer* current) override;
  void InternalInitRecord(fyn::TRecordBuffer& buffer) override;
  void InternalEdit(fyn::TRecordBuffer& buffer) override;
  void InternalPost(fyn::TRecordBuffer& buffer) override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  int GetRecordCount() const override;
  bool InternalSetRecNo(int rec_no) override;
  bool LocateRecord(const std::vector<fyn::TField*>& key_fields,
                    const std::vector<fyn::TVariant>& values, fyn::TLocateOptions options,
                    bool sync_cursor, fyn::TRecordBuffer& buffer) override;
  void ApplyFilter() override;
  void FindFilteringChanged() override;
  void SetReadAhead(int rows) override;
  std::string NotEditingMessage() const override;

 private:
  enum class TPosition { Bof, Row, Eof };

  void BuildFieldDefs();
  void UpdateFilterActivation();
  void InstallRecordFilter();
  fyn::TGetResult Fetch(fyn::TRecordBuffer& buffer, fyn::TGetMode mode);
  fyn::TBookmark CurrentBookmark() const;
  TZNTValues DecodeBookmark(const fyn::TBookmark& bookmark) const;

  std::unique_ptr<TZNTCursor> cursor_;
  TZNTIndexedLocalCursor* indexed_ = nullptr;
  std::vector<size_t> columns_;
  TPosition position_ = TPosition::Bof;
  // The record number the dataset counted while walking; -1 when unknown.
  int sequence_ = -1;
  int filter_handle_ = -1;
  std::string filter_text_;
  fyn::TFilterOptions filter_options_;
  bool filter_made_ = false;
  std::unique_ptr<fyn::TRecordBuffer> filter_buffer_;
  // The current row's values, kept by Insert or Append for copy-on-append
  // until the new record takes them.
  bool copy_on_append_ = false;
  std::optional<std::vector<fyn::TVariant>> append_copy_;
  int read_ahead_ = 0;
  // A find's filter moved the cursor onto the next match: the next forward
  // fetch reads it instead of stepping past it.
  bool landed_ = false;
};

// A dataset that belongs to a database component, found by name in a
// session.
class TZNTDBDataSet : public TZNTDataSet {
 public:
  ~TZNTDBDataSet() override;

  // The DatabaseName of the database component to use, and the session it
  // belongs to (empty: the default session). Changing either requires a
  // closed dataset ("Cannot perform this operation on an open dataset").
  const std::string& DatabaseName() const noexcept { return database_name_; }
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const noexcept { return session_name_; }
  void SetSessionName(std::string_view name);

  // The database component in use; null when the dataset holds none.
  TZNTDatabase* Database() const noexcept { return database_; }

 protected:
  // The database component named `name` (empty: DatabaseName) in the named
  // session, opened (a temporary one made when none is declared) and
  // counted as used by this dataset. Engine failures as EZNTError. While one
  // is held, it is returned whatever the name.
  TZNTDatabase& AcquireDatabase(std::string_view name = {});
  // Gives the use back (the session frees or closes the component when it
  // was the last one). Never raises.
  void ReleaseDatabase() noexcept;
  // The database manager of the acquired database.
  TZNTLocalDatabaseManager& DatabaseManager() const;
  // DatabaseName or SessionName changed (the dataset is closed).
  virtual void DatabaseSettingsChanged() {}
  // The database component is closing: close and let go of it.
  virtual void DatabaseClosing() noexcept;

 private:
  friend class TZNTDatabase;
  std::string database_name_;
  std::string session_name_;
  TZNTDatabase* database_ = nullptr;
};

// One table of a database, opened through a cursor with an active index.
class TZNTTable : public TZNTDBDataSet {
 public:
  TZNTTable();
  ~TZNTTable() override;

  // "Table" or "Database.Table" ("Information.Tables" names a schema of the
  // dataset's own database). Requires a closed table; an empty name fails
  // at open with "Missing table name".
  const std::string& TableName() const noexcept { return table_name_; }
  void SetTableName(std::string_view name);

  // The active index by name, or by its columns ("a;b"). Setting either
  // on an open table ends a pending change, switches the cursor's order with
  // the current row kept and cancels a range; setting one clears the other.
  // An empty value means the primary key's order.
  const std::string& IndexName() const noexcept { return index_name_; }
  void SetIndexName(std::string_view name);
  const std::string& IndexFieldNames() const noexcept { return index_field_names_; }
  void SetIndexFieldNames(std::string_view names);
  // The indexes of the table; Update refreshes them (opening the table
  // briefly when it is closed).
  fyn::TIndexDefs& IndexDefs() noexcept { return index_defs_; }
  void UpdateIndexDefs();

  // Opening switches; both require a closed table. The cursor's read-only
  // flag (a read-only table) is copied back into ReadOnly at open.
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  bool CanModify() const override;

  // Key search on the active index: SetKey or EditKey put the table into
  // SetKey state, in which only the active index's fields may be written
  // ("Cannot access index field '%s'"); GotoKey looks for the key (true
  // when found, the position kept otherwise), GotoNearest goes to the first
  // row at or after it. FindKey and FindNearest do both with values for the
  // leading key fields ("Field index out of range" for too many).
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<fyn::TVariant>& values);
  void FindNearest(const std::vector<fyn::TVariant>& values);
  // Ranges on the active index: the start and end keys are written in SetKey
  // state after SetRangeStart / SetRangeEnd (EditRange... keep the values);
  // ApplyRange limits the rows (the key fields written count; a missing
  // count means all) and goes to the first row; CancelRange lifts it.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<fyn::TVariant>& start, const std::vector<fyn::TVariant>& end);
  // How many leading key fields the key being written counts; -1 (the
  // default) means those written.
  int KeyFieldCount() const noexcept { return key_field_count_; }
  void SetKeyFieldCount(int count) noexcept { key_field_count_ = count; }

  // Master-detail: while MasterSource shows an open dataset, this table's
  // range follows the master's MasterFields ("a;b") on the active index's
  // leading fields, and a new row takes the master's values in them.
  fyn::TDataSource* MasterSource() const noexcept;
  void SetMasterSource(fyn::TDataSource* source);
  const std::string& MasterFields() const noexcept { return master_fields_; }
  void SetMasterFields(std::string_view fields);
  fyn::TDataSource* GetDataSource() const override { return MasterSource(); }

 protected:
  std::unique_ptr<TZNTCursor> CreateCursor() override;
  void DestroyCursor() noexcept override;
  void InternalOpen() override;
  void InternalInitRecord(fyn::TRecordBuffer& buffer) override;
  void SetFieldData(fyn::TField& field, const fyn::TVariant& value) override;

 private:
  class TMasterLink;
  // The six key buffers: search, range start, range end, each as written.
  enum TKeyIndex { kSearch = 0, kRangeStart = 1, kRangeEnd = 2, kKeyBuffers = 3 };
  struct TKeyBuffer {
    fyn::TRecordBuffer buffer;
    std::vector<bool> written;  // per key field of the active index
    int field_count = -1;
  };

  // Acquires the database the table lives in and returns the table's name
  // there; "Missing table name" for an empty TableName.
  std::string AcquireTableDatabase();
  void SwitchIndex(const std::string& name, const std::string& fields);
  void RefreshIndexDefs(TZNTTableManager& table);
  // The active index's key fields; raises when there is no active index.
  std::vector<fyn::TField*> KeyFields() const;
  void BeginKey(TKeyIndex which, bool clear);
  // The written leading key values of key buffer `which`.
  TZNTValues KeyValues(TKeyIndex which) const;
  void AssignKey(TKeyIndex which, const std::vector<fyn::TVariant>& values);
  bool SearchKey(bool nearest);
  void ResetKeyBuffers();
  // The master's values of MasterFields (nulls while it shows no row).
  std::vector<fyn::TVariant> MasterValues() const;
  // Sets the cursor's range to the master's values unless it is set to them
  // already; true when it changed.
  bool ApplyMasterRange();
  void MasterChanged();

  std::string table_name_;
  std::string index_name_;
  std::string index_field_names_;
  fyn::TIndexDefs index_defs_;
  bool exclusive_ = false;
  bool read_only_ = false;
  TZNTLocalDatabaseManager* table_database_ = nullptr;
  TZNTTableManager* table_ = nullptr;
  TKeyBuffer keys_[kKeyBuffers];
  TKeyIndex key_editing_ = kSearch;
  int key_field_count_ = -1;
  bool range_applied_ = false;
  std::unique_ptr<TMasterLink> master_link_;
  std::string master_fields_;
  std::vector<fyn::TVariant> master_values_;  // the range last set from them
};

// One SQL statement: prepared once, opened on its result or executed.
class TZNTQuery : public TZNTDBDataSet {
 public:
  using TProgressEvent = std::function<void(TZNTQuery&, int percent, bool& go_on)>;
  using TMessageEvent = std::function<void(TZNTQuery&, const std::string& text)>;

  // ParamCheck on, RequestSensitive, Constrained and ReadOnly off.
  TZNTQuery();
  // Closes and unprepares.
  ~TZNTQuery() override;

  // The statement's lines. Any change closes the query, unprepares it and,
  // with ParamCheck, rescans the text: every ':name' outside strings, quoted
  // names and comments becomes '?' and one parameter of that name (values
  // of the old parameters carried over by name).
  fyn::TStringList& SQL() noexcept { return sql_; }
  const fyn::TStringList& SQL() const noexcept { return sql_; }
  // The text sent to the engine: the lines joined by CR LF (none after the
  // last), rescanned for parameters.
  const std::string& PreparedText() const noexcept { return text_; }
  fyn::TParams& Params() noexcept { return params_; }
  bool ParamCheck() const noexcept { return param_check_; }
  void SetParamCheck(bool value) noexcept { param_check_ = value; }

  bool RequestSensitive() const noexcept { return request_sensitive_; }
  void SetRequestSensitive(bool value);
  bool Constrained() const noexcept { return constrained_; }
  void SetConstrained(bool value);
  // Asks for a read-only result; a result the engine makes read-only sets it.
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  bool CanModify() const override;
  // Whether executions build the engine's plan text (off by default).
  bool GeneratePlan() const noexcept { return generate_plan_; }
  void SetGeneratePlan(bool value) noexcept { generate_plan_ = value; }

  // The source of parameter values: a parameter not bound explicitly takes
  // the value of the source dataset's field of its name. A source showing
  // this query (directly or through its chain) fails with "Circular data
  // links are not allowed".
  fyn::TDataSource* DataSource() const noexcept { return data_source_; }
  void SetDataSource(fyn::TDataSource* source);
  fyn::TDataSource* GetDataSource() const override { return data_source_; }

  // Prepares the statement ("No SQL statement specified" for a blank text):
  // BeforePrepare, the database prepares it, untyped parameters take the
  // statement's types, AfterPrepare. Engine failures as EZNTError.
  void Prepare();
  // BeforeUnPrepare, the statement freed, AfterUnPrepare; nothing when not
  // prepared.
  void UnPrepare();
  bool Prepared() const noexcept { return statement_ != nullptr; }
  // Runs the statement on a closed query (prepared when needed). A SELECT
  // leaves the query open on its result; any other statement leaves it
  // closed. Returns the rows affected.
  int64_t ExecSQL();

  // After an execution: the plan text (when GeneratePlan), the rows
  // affected and the execution time in seconds.
  const std::string& Plan() const noexcept { return plan_; }
  int64_t RowsAffected() const noexcept { return rows_affected_; }
  double ExecutionTime() const noexcept { return execution_seconds_; }
  // Whether the prepared statement is a SELECT.
  bool IsSelect() const noexcept;

  // Progress of the running statement (clear go_on to stop it), and its
  // status and log messages; each asked of the engine only when assigned.
  TProgressEvent OnProgress;
  TMessageEvent OnStatusMessage;
  TMessageEvent OnLogMessage;
  std::function<void(TZNTQuery&)> BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;

 protected:
  std::unique_ptr<TZNTCursor> CreateCursor() override;
  void DatabaseSettingsChanged() override;
  void DatabaseClosing() noexcept override;

 private:
  void SQLChanging();
  void SQLChanged();
  // Runs the prepared statement; the result cursor of a SELECT.
  std::unique_ptr<TZNTCursor> Run();
  void FillParamsFromSource();

  fyn::TStringList sql_;
  std::string text_;
  fyn::TParams params_;
  bool param_check_ = true;
  bool request_sensitive_ = false;
  bool constrained_ = false;
  bool read_only_ = false;
  bool result_read_only_ = false;
  bool generate_plan_ = false;
  fyn::TDataSource* data_source_ = nullptr;
  std::unique_ptr<TZNTStatementManager> statement_;
  // A result ExecSQL obtained, taken by the open that follows it.
  std::unique_ptr<TZNTCursor> pending_;
  std::string plan_;
  int64_t rows_affected_ = 0;
  double execution_seconds_ = 0;
};

// A stream over one blob or memo field of a dataset's active record. Reads
// see the field's value when the stream was made; writes go back into the
// field at Commit (and, if not committed, when the stream is destroyed).
class TZNTBlobStream : public fyn::TStream {
 public:
  // Raises as TZNTDataSet::CreateBlobStream describes; also "Field '%s' is
  // not a blob field" for a field of another type.
  TZNTBlobStream(fyn::TField& field, TZNTBlobStreamMode mode);
  ~TZNTBlobStream() override;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, fyn::TSeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  // Stores what was written into the field (an empty value as an empty
  // text; the table's clean-up may make it NULL). Raises what the field's
  // write raises.
  void Commit();

 private:
  fyn::TField& field_;
  TZNTBlobStreamMode mode_;
  std::string data_;
  size_t position_ = 0;
  bool modified_ = false;
};

}  // namespace znt
