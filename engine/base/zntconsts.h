// Engine-wide constants: the version, the error codes with their message
// formats, and the operation codes with which failures are logged.
#pragma once

#include <cstdint>
#include <string_view>

namespace znt {

// The full version text is the number text and the build text joined by " Build ", so all five
// version values below have to be changed together to keep agreeing.
inline constexpr std::string_view kEngineVersionText = "2.02 Build 10";
inline constexpr std::string_view kEngineVersionNumberText = "2.02";
inline constexpr std::string_view kEngineBuildText = "10";
// The version number scaled by 10000, so 2.02 gives 20200 and versions compare as plain integers.
inline constexpr int64_t kEngineVersion = 20200;  // 2.02 x 10000
// The build as a number, the same 10 that kEngineBuildText spells out.
inline constexpr int32_t kEngineBuild = 10;
inline constexpr std::string_view kEngineProductType = "ZNTVCLSTD";

// Error codes. The message format of each is returned by ErrorFormat().
namespace err {
// Error codes come in hundreds, one hundred to each area; 1xx covers metadata and updates.
inline constexpr int Metadata = 100;
inline constexpr int Update = 101;
// 2xx covers system objects, objects still referenced, and modules.
inline constexpr int SystemObject = 200;
inline constexpr int StillReferenced = 201;
inline constexpr int Module = 202;
// 3xx covers locking and unlocking.
inline constexpr int Lock = 300;
inline constexpr int Unlock = 301;
// 4xx covers whether an object exists, is open or writable, and its limits.
inline constexpr int AlreadyExists = 400;
inline constexpr int DoesNotExist = 401;
inline constexpr int MustBeOpen = 402;
inline constexpr int ReadOnly = 403;
inline constexpr int Transaction = 404;
inline constexpr int MaximumReached = 405;
inline constexpr int InvalidIdentifier = 406;
inline constexpr int Full = 407;
inline constexpr int CannotBeOpen = 408;
inline constexpr int Configuration = 409;
// 5xx covers logins and privileges; no code 504 is declared.
inline constexpr int NotLoggedIn = 500;
inline constexpr int LoginFailed = 501;
inline constexpr int AdminRequired = 502;
inline constexpr int NoPrivileges = 503;
inline constexpr int CannotStart = 505;
// 6xx covers the file manager and corrupt files.
inline constexpr int FileManager = 600;
inline constexpr int Corrupt = 601;
// 7xx covers compiling and the debugger.
inline constexpr int Compile = 700;
inline constexpr int Debugger = 701;
// 9xx covers statements, procedures, views, import and export; no code 903 is declared.
inline constexpr int Statement = 900;
inline constexpr int Procedure = 901;
inline constexpr int View = 902;
inline constexpr int Import = 904;
inline constexpr int Export = 905;
// 10xx covers cursors, filters, locating rows, and the state of single rows.
inline constexpr int Cursor = 1000;
inline constexpr int Filter = 1001;
inline constexpr int Locate = 1002;
inline constexpr int CursorStream = 1003;
inline constexpr int Constraint = 1004;  // variant 0: NOT NULL, variant 1: violated
inline constexpr int RowLock = 1005;
inline constexpr int RowUnlock = 1006;
inline constexpr int RowDeleted = 1007;
inline constexpr int RowModified = 1008;
inline constexpr int CursorConstraint = 1009;
inline constexpr int RowNotVisible = 1010;
inline constexpr int Value = 1011;
// 11xx covers connections and sessions; no codes 1103 to 1106 are declared.
inline constexpr int Connect = 1100;
inline constexpr int ConnectionLost = 1101;
inline constexpr int ClientConnectionLost = 1102;
inline constexpr int SessionNotPresent = 1107;
inline constexpr int SessionNotRemovable = 1108;
// 12xx covers compression in both directions.
inline constexpr int Compress = 1200;
inline constexpr int Uncompress = 1201;
// 13xx covers backup, restore, publishing, saving and loading updates, and stores.
inline constexpr int Backup = 1300;
inline constexpr int Restore = 1301;
inline constexpr int Publish = 1302;
inline constexpr int Unpublish = 1303;
inline constexpr int SaveUpdates = 1304;
inline constexpr int LoadUpdates = 1305;
inline constexpr int Store = 1306;
// 14xx covers format strings.
inline constexpr int FormatString = 1400;
// This code lies outside every hundred used above, so it cannot clash with an engine area.
inline constexpr int NonEngine = 9999;
}  // namespace err

// Detail texts shared by several raisers of the same error.
namespace detail {
// err::Metadata, in the order table and metadata files check them.
inline constexpr const char* kEncryptionStatus =
    "The encryption status does not match the encryption status in the configuration or catalog";
inline constexpr const char* kEncryptionPassword =
    "The encryption password does not match the default or current engine encryption password";
inline constexpr const char* kCharacterSet =
    "The character set does not match the character set in use by the engine";
inline constexpr const char* kSignature =
    "The signature does not match the default or current engine signature";
inline constexpr const char* kInternalVersion =
    "The internal version does not match the version in the configuration or catalog";
inline constexpr const char* kRepairRequired =
    "A write operation did not complete and a repair is required";
inline constexpr const char* kNewerVersion =
    "The object has been updated by a newer version of the engine";
// err::Update.
inline constexpr const char* kFileReadOnly = "The file is read-only";
}  // namespace detail

// The message format of `code` (variant 0 or, for err::Constraint, 1); nullptr when the
// code or variant is not in the table.
const char* ErrorFormat(int code, int variant = 0) noexcept;

// Operation codes, written to the log with every failing operation.
namespace op {
// Operation codes are grouped in tens by the kind of object, and 0 marks no operation.
inline constexpr int None = 0;
// Codes 1 to 7 follow a session from opening to closing.
inline constexpr int OpenSession = 1;
inline constexpr int ConnectSession = 2;
inline constexpr int Login = 3;
inline constexpr int Logout = 4;
inline constexpr int ReconnectSession = 5;
inline constexpr int DisconnectSession = 6;
inline constexpr int CloseSession = 7;
// 3x codes cover databases; no codes 8 to 29 are declared.
inline constexpr int CreateDatabase = 30;
inline constexpr int AlterDatabase = 31;
inline constexpr int DropDatabase = 32;
inline constexpr int OpenDatabase = 33;
inline constexpr int CloseDatabase = 34;
// 4x codes cover transactions.
inline constexpr int StartTransaction = 40;
inline constexpr int CommitTransaction = 41;
inline constexpr int RollbackTransaction = 42;
// 12x codes cover tables: create, alter, drop and open, then repair, optimize, import and export.
inline constexpr int CreateTable = 120;
inline constexpr int AlterTable = 121;
inline constexpr int DropTable = 122;
inline constexpr int OpenTable = 123;
inline constexpr int RepairTable = 124;
inline constexpr int OptimizeTable = 125;
inline constexpr int ImportTable = 126;
inline constexpr int ExportTable = 127;
// 13x codes cover views, in the same create, alter, drop, open order as tables.
inline constexpr int CreateView = 130;
inline constexpr int AlterView = 131;
inline constexpr int DropView = 132;
inline constexpr int OpenView = 133;
// 14x codes cover indexes.
inline constexpr int CreateIndex = 140;
inline constexpr int AlterIndex = 141;
inline constexpr int DropIndex = 142;
// 15x codes cover triggers, with running a trigger as the fourth.
inline constexpr int CreateTrigger = 150;
inline constexpr int AlterTrigger = 151;
inline constexpr int DropTrigger = 152;
inline constexpr int ExecuteTrigger = 153;
// 18x codes cover operations on a whole cursor.
inline constexpr int RefreshCursor = 180;
inline constexpr int FlushCursor = 181;
inline constexpr int CopyCursor = 182;
inline constexpr int EmptyCursor = 183;
inline constexpr int FreeCursor = 184;
// 19x codes cover blobs.
inline constexpr int ReadBlob = 190;
inline constexpr int WriteBlob = 191;
// 200 stands alone; the 21x and 22x codes below cover positioning, ranges and filters.
inline constexpr int SetActiveIndex = 200;
inline constexpr int FirstRow = 210;
inline constexpr int LastRow = 211;
inline constexpr int NextRow = 212;
inline constexpr int PriorRow = 213;
inline constexpr int SetToSequence = 214;
inline constexpr int SetToRow = 215;
inline constexpr int SetToRowValues = 216;
inline constexpr int SetToRowBookmark = 217;
inline constexpr int LocateRow = 218;
inline constexpr int FindRowByKey = 219;
inline constexpr int SetRange = 220;
inline constexpr int CancelRange = 221;
inline constexpr int CreateFilter = 222;
inline constexpr int DropFilter = 223;
inline constexpr int ActivateFilter = 224;
inline constexpr int DeactivateFilter = 225;
inline constexpr int SetSequenceRange = 226;
inline constexpr int CancelSequenceRange = 227;
// 23x codes cover row locks and the edits of a single row.
inline constexpr int LockRow = 230;
inline constexpr int UnlockRow = 231;
inline constexpr int UnlockAllRows = 232;
inline constexpr int InitializeRow = 233;
inline constexpr int GetCurrentRow = 234;
inline constexpr int InsertRow = 235;
inline constexpr int UpdateRow = 236;
inline constexpr int DeleteRow = 237;
inline constexpr int CancelRow = 238;
// 24x codes cover cursor streams.
inline constexpr int LoadFromStream = 240;
inline constexpr int SaveToStream = 241;
// 25x codes cover statements: prepare, execute, free.
inline constexpr int PrepareStatement = 250;
inline constexpr int ExecuteStatement = 251;
inline constexpr int FreeStatement = 252;
// 26x codes cover procedures, in the same three steps as statements.
inline constexpr int PrepareProcedure = 260;
inline constexpr int ExecuteProcedure = 261;
inline constexpr int FreeProcedure = 262;
}  // namespace op

// The name of an operation code ("Open Table" for 123). The numbered ranges
// that belong to facilities this engine does not carry (stores, backup,
// users, jobs, server queries, scripts ...) have no names of their own and
// answer "Unknown".
std::string_view OperationName(int code) noexcept;

}  // namespace znt
