// The message texts of the component packages (unit Vlconst): every text that the
// core, record-level and SQL packages raise or build messages from, under the string
// ids 65376 to 65535 (65389 to 65391 are unused). PackageStart registers the table in
// the resource-string registry; raisers fetch a text with vcl::LoadResString at the
// moment of raising, so a translation (vcl::ReplaceResourceStrings) reaches every
// later message. Rows whose text no package defines yet carry their identifier.
#pragma once

#include <span>

#include "components/core/dacore_api.h"
#include "platform/vcl/rtl/res_string.h"

namespace vl {

// Each row holds an id, the constant's own name as text and the UTF-16 message; a renamed constant
// needs its second field changed as well. Being inline, a row is one shared object however many
// source files include the header. The ids climb by one per row except for the gap before 65392:
// 65535 - 65376 + 1 = 160 ids, less the three unused ones, gives 157 rows.
inline constexpr vcl::ResString SNoCachedUpdates{65376, "SNoCachedUpdates", u"Not in cached update mode"};
inline constexpr vcl::ResString SNoProvider{65377, "SNoProvider", u"SNoProvider"};
// The quotes belong to the text, so a raiser passes the bare field name: Amount gives "Cannot
// access field 'Amount' in a filter". A translation has to keep the single %s, because the
// raiser's arguments do not change with the language. The same holds for each row below that has a
// placeholder.
inline constexpr vcl::ResString SNoFieldAccess{65378, "SNoFieldAccess", u"Cannot access field '%s' in a filter"};
inline constexpr vcl::ResString SLinkDesigner{65379, "SLinkDesigner", u"SLinkDesigner"};
inline constexpr vcl::ResString SSessionNameMissing{65380, "SSessionNameMissing", u"Session name missing"};
inline constexpr vcl::ResString SDatabaseHandleSet{65381, "SDatabaseHandleSet", u"Database handle owned by a different session"};
inline constexpr vcl::ResString SCompositeIndexError{65382, "SCompositeIndexError", u"Cannot use array of Field values with Expression Indices"};
inline constexpr vcl::ResString SNoTableName{65383, "SNoTableName", u"Missing TableName property"};
inline constexpr vcl::ResString STableMismatch{65384, "STableMismatch", u"Source and destination tables are incompatible"};
inline constexpr vcl::ResString SInvalidBatchMove{65385, "SInvalidBatchMove", u"Invalid batch move parameters"};
inline constexpr vcl::ResString SLinkMasterSource{65386, "SLinkMasterSource", u"SLinkMasterSource"};
inline constexpr vcl::ResString SLinkMaster{65387, "SLinkMaster", u"SLinkMaster"};
inline constexpr vcl::ResString SVlErrorSettingDirectory{65388, "SVlErrorSettingDirectory", u"Assignment to 'Directory' property is not supported"};
// The ids jump from 65388 to 65392 here, so a row's position does not give its id. Counted from
// the first row this is the fourteenth, yet 65376 + 13 is 65389. Take the id from the row itself.
inline constexpr vcl::ResString SProblemDuringBatchMove{65392, "SProblemDuringBatchMove", u"A problem(s) detected during batch move"};
inline constexpr vcl::ResString SBCDOverflowDuringWriteToDB{65393, "SBCDOverflowDuringWriteToDB", u"BCD overflow"};
inline constexpr vcl::ResString SVlInvalidPrecision{65394, "SVlInvalidPrecision", u"Invalid precision"};
// Takes six integers in two groups of three: the detected version pair and build, then the lowest
// accepted ones. With 3, 1, 40, 3, 2, 0 it reports version 3.1, Build 40 and asks for version 3.2,
// Build 0 or newer. All six are %d, so swapped groups would still format without an error and give
// a wrong message; only the order of the arguments prevents that. The two \r\n pairs split the
// message into three lines.
inline constexpr vcl::ResString SInvalidEngineVersion{65395, "SInvalidEngineVersion", u"Some components used by this application require a newer version of the relational database engine.\r\nDetected Velqor.SQL version %d.%d, Build %d.\r\nVelqor.SQL version %d.%d, Build %d or newer is required."};
// The name stands without quotes here, unlike in 65399, so an empty name leaves nothing visible
// after the last word.
inline constexpr vcl::ResString SInvalidSessionName{65396, "SInvalidSessionName", u"Invalid session name %s"};
inline constexpr vcl::ResString SSessionActive{65397, "SSessionActive", u"Cannot perform this operation on an active session"};
// Three texts describe the limits around AutoSessionName: the name cannot be edited while it is
// enabled (here), it cannot be enabled beside a second session (65400), and no session can be
// added beside one that has it enabled (65402). Taken together, an automatically named session is
// alone on its form or data module. A change to that rule touches all three.
inline constexpr vcl::ResString SAutoSessionActive{65398, "SAutoSessionActive", u"Cannot modify SessionName while AutoSessionName is enabled"};
inline constexpr vcl::ResString SDuplicateSessionName{65399, "SDuplicateSessionName", u"Duplicate session name '%s'"};
inline constexpr vcl::ResString SAutoSessionExclusive{65400, "SAutoSessionExclusive", u"Cannot enable AutoSessionName property with more than one session on a form or data-module"};
// Two %s told apart only by position: first the object that cannot be updated, then the owner it
// does not belong to. Orders and Main give "Cannot update, Orders is not owned by Main". A
// translation that simply puts the owner first would swap the two names.
inline constexpr vcl::ResString SUpdateWrongDB{65401, "SUpdateWrongDB", u"Cannot update, %s is not owned by %s"};
inline constexpr vcl::ResString SAutoSessionExists{65402, "SAutoSessionExists", u"Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled"};
// This row and the next describe opposite states: this one suits an operation that needs an open
// database, the next one an operation that needs it closed. Mixing them up tells the user the
// reverse of what to do.
inline constexpr vcl::ResString SDatabaseClosed{65403, "SDatabaseClosed", u"Cannot perform this operation on a closed database"};
inline constexpr vcl::ResString SDatabaseOpen{65404, "SDatabaseOpen", u"Cannot perform this operation on an open database"};
inline constexpr vcl::ResString SDatabaseNameMissing{65405, "SDatabaseNameMissing", u"Database name missing"};
inline constexpr vcl::ResString SLoginError{65406, "SLoginError", u"Cannot connect to database '%s'"};
inline constexpr vcl::ResString SDuplicateDatabaseName{65407, "SDuplicateDatabaseName", u"Duplicate database name '%s'"};
inline constexpr vcl::ResString SExprNoArith{65408, "SExprNoArith", u"Arithmetic expressions not supported"};
inline constexpr vcl::ResString SExprNotAgg{65409, "SExprNotAgg", u"Expression is not an aggregate expression"};
// The offending character goes in through %s, so the raiser passes it as a text of length one
// rather than as a character code. A # gives "Invalid expression character: '#'".
inline constexpr vcl::ResString SExprInvalidChar{65410, "SExprInvalidChar", u"Invalid expression character: '%s'"};
inline constexpr vcl::ResString SExprBadField{65411, "SExprBadField", u"Field '%s' cannot be used in a expression"};
inline constexpr vcl::ResString SExprIncorrect{65412, "SExprIncorrect", u"Incorrectly formed expression"};
// The placeholder stands for the type's name as text, not for a number of the type, and is the
// last thing in the message.
inline constexpr vcl::ResString SExprBadConst{65413, "SExprBadConst", u"Constant is not correct for type %s"};
inline constexpr vcl::ResString SExprNoAggFilter{65414, "SExprNoAggFilter", u"Aggregate expressions not allowed"};
inline constexpr vcl::ResString SExprNoFunctions{65415, "SExprNoFunctions", u"Function expressions not allowed"};
inline constexpr vcl::ResString SVlNumericOverflow{65416, "SVlNumericOverflow", u"SVlNumericOverflow"};
inline constexpr vcl::ResString SVlFieldNotFound{65417, "SVlFieldNotFound", u"Field '%s' not found"};
inline constexpr vcl::ResString SVlCachedUpdatesNotSupported{65418, "SVlCachedUpdatesNotSupported", u"Cached updates not supported"};
inline constexpr vcl::ResString SVlCachedUpdatesOverflow{65419, "SVlCachedUpdatesOverflow", u"Cached updates overflow"};
inline constexpr vcl::ResString SVlCachedUpdatesApplyUpdatesError{65420, "SVlCachedUpdatesApplyUpdatesError", u"Error while applying cached updates"};
inline constexpr vcl::ResString SVlCachedUpdatesBadUpdateActionValue{65421, "SVlCachedUpdatesBadUpdateActionValue", u"Bad UpdateAction value"};
// This text and the next name the mode of the stream, not the operation that was refused: a
// refused write matches "read only", a refused read matches "write only".
inline constexpr vcl::ResString SVlBlobReadOnly{65422, "SVlBlobReadOnly", u"BLOB stream read only"};
inline constexpr vcl::ResString SVlBlobWriteOnly{65423, "SVlBlobWriteOnly", u"BLOB stream write only"};
inline constexpr vcl::ResString SVlCollectionNotFilled{65424, "SVlCollectionNotFilled", u"Collection not filled"};
inline constexpr vcl::ResString SVlNestedTransactionsNotSupported{65425, "SVlNestedTransactionsNotSupported", u"Nested transactions not supported"};
inline constexpr vcl::ResString SVlNotInTransaction{65426, "SVlNotInTransaction", u"Currently not in transaction"};
inline constexpr vcl::ResString SVlCantCreateHandle{65427, "SVlCantCreateHandle", u"Can not create a handle"};
inline constexpr vcl::ResString SVlExprFound{65428, "SVlExprFound", u"SVlExprFound"};
inline constexpr vcl::ResString SVlNoIndexInTable{65429, "SVlNoIndexInTable", u"SVlNoIndexInTable"};
inline constexpr vcl::ResString SVlNoIndexForFields{65430, "SVlNoIndexForFields", u"SVlNoIndexForFields"};
inline constexpr vcl::ResString SVlIndexNotFound{65431, "SVlIndexNotFound", u"SVlIndexNotFound"};
// %d needs an integer, so a node type held as an enumeration has to be passed as its number. The
// same goes for the operation type in the next row. The two messages differ in one word, which
// shows which of the two values was not recognised.
inline constexpr vcl::ResString SVlParseUnknownNodeType{65432, "SVlParseUnknownNodeType", u"Unknown node type: %d"};
inline constexpr vcl::ResString SVlParseUnknownOperType{65433, "SVlParseUnknownOperType", u"Unknown node operation type: %d"};
inline constexpr vcl::ResString SVlParseBadOperandType{65434, "SVlParseBadOperandType", u"Bad operand type"};
inline constexpr vcl::ResString SVlParseBadDataType{65435, "SVlParseBadDataType", u"Bad data type"};
// VariantCompareCase passes this row to a plain vcl::Exception when it does not handle the kind of
// the left value, for example a 64-bit integer. The test of that function compares the message
// letter for letter, so a new wording here has to be made there too.
inline constexpr vcl::ResString SVlBadVariantType{65436, "SVlBadVariantType", u"Bad variant type"};
inline constexpr vcl::ResString SVlBadRetStructType{65437, "SVlBadRetStructType", u"Bad TRetStruct type"};
inline constexpr vcl::ResString SVlResultUndefine{65438, "SVlResultUndefine", u"Result of operation is undefine"};
// An expression text like those at 65408 to 65415, though its id comes after the parser rows.
// Whoever edits or translates the expression messages as a set has to include this one.
inline constexpr vcl::ResString SExprTermination{65439, "SExprTermination", u"Expression incorrectly terminated"};
// The ZMI texts stand in two runs, 65440 to 65454 and 65462 to 65471, with index and database-name
// rows between them. A test on one range of ids therefore cannot tell whether a message is a ZMI
// one.
inline constexpr vcl::ResString SVlZMIErrorACCESS_RIGHT{65440, "SVlZMIErrorACCESS_RIGHT", u"Insufficient access rights"};
inline constexpr vcl::ResString SVlZMIErrorDUPLICATE_NAME{65441, "SVlZMIErrorDUPLICATE_NAME", u"Named database already exists on the server"};
inline constexpr vcl::ResString SVlZMIErrorNOT_EXIST{65442, "SVlZMIErrorNOT_EXIST", u"Named database does not exist"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_VERSION{65443, "SVlZMIErrorINVALID_VERSION", u"Invalid ZMI version"};
inline constexpr vcl::ResString SVlZMIErrorFILE_NOT_OPEN{65444, "SVlZMIErrorFILE_NOT_OPEN", u"File is not opened"};
inline constexpr vcl::ResString SVlZMIErrorDICTIONARY_ALREADY_EXISTS{65445, "SVlZMIErrorDICTIONARY_ALREADY_EXISTS", u"Dictionary path is used by another database"};
inline constexpr vcl::ResString SVlZMIErrorSHARED_DDF_EXIST{65446, "SVlZMIErrorSHARED_DDF_EXIST", u"DDF files already exist at the dictionary path"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_NAME{65447, "SVlZMIErrorINVALID_NAME", u"Invalid DSN name"};
// SDsnAlreadyExist (65513) has the same words under another id. The rows are independent: a
// translation has to replace both, and the message alone does not show which of them was raised.
inline constexpr vcl::ResString SVlZMIErrorDSN_ALREADY_EXIST{65448, "SVlZMIErrorDSN_ALREADY_EXIST", u"DSN already exists"};
inline constexpr vcl::ResString SVlZMIErrorDSN_DOES_NOT_EXIST{65449, "SVlZMIErrorDSN_DOES_NOT_EXIST", u"DSN does not exist"};
// Shares its words with SVlInvalidDsnOpenMode (65515), so the two need the same care as the pair
// of DSN texts above.
inline constexpr vcl::ResString SVlZMIErrorINVALID_OPEN_MODE{65450, "SVlZMIErrorINVALID_OPEN_MODE", u"Invalid open mode"};
inline constexpr vcl::ResString SVlZMIErrorPROBLEM_TO_LOAD_DLL{65451, "SVlZMIErrorPROBLEM_TO_LOAD_DLL", u"Unable to initialize ZMI"};
inline constexpr vcl::ResString SVlZMIErrorCALL_NOT_SUPPORTED{65452, "SVlZMIErrorCALL_NOT_SUPPORTED", u"Requested ZMI call is not supported by KORDB engine. Most probably, you are using old or incompatible version"};
// Carries nothing but the number: 123 gives "ZMI error 123". The named rows around it say in words
// what went wrong and have no place for a code.
inline constexpr vcl::ResString SVlZMIError{65453, "SVlZMIError", u"ZMI error %d"};
// Ends with a full stop, unlike the database counterpart SLoginError (65406). Code that adds a
// further sentence needs only a space after this text, but a full stop and a space after the
// other.
inline constexpr vcl::ResString SVlZmiLoginError{65454, "SVlZmiLoginError", u"Cannot connect to server '%s'."};
// Looks up by number, so the argument is an integer; SVlFieldNotFound (65417) is the counterpart
// that takes a name.
inline constexpr vcl::ResString SVlIndexWithNumNotFound{65455, "SVlIndexWithNumNotFound", u"Index with number %d not found"};
// First of eight texts that forbid doing two things in one call; the others are 65457 to 65460 and
// 65485 to 65487. They combine five operations: changing the data locations, the dictionary
// location or the name, binding and unbinding. Five operations make ten pairs. The two without a
// row of their own are data with dictionary location, and bind with unbind.
inline constexpr vcl::ResString SVlDBNamesErrorChangeDataLocationAndChangeName{65456, "SVlDBNamesErrorChangeDataLocationAndChangeName", u"Not allowed to change data locations and change name at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorChangeDictLocationAndBind{65457, "SVlDBNamesErrorChangeDictLocationAndBind", u"Not allowed to change data dictionary location and bind database at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorChangeDictLocationAndUnbind{65458, "SVlDBNamesErrorChangeDictLocationAndUnbind", u"Not allowed to change data dictionary location and unbind database at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorBindAndChangeDataLocation{65459, "SVlDBNamesErrorBindAndChangeDataLocation", u"Not allowed to bind database and change data locations at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorUnbindAndChangeDataLocation{65460, "SVlDBNamesErrorUnbindAndChangeDataLocation", u"Not allowed to unbind database and change data locations at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorGeneral{65461, "SVlDBNamesErrorGeneral", u"General DB names API error"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_HANDLE{65462, "SVlZMIErrorINVALID_HANDLE", u"Invalid connection handle"};
inline constexpr vcl::ResString SVlZMIErrorNULL_PTR{65463, "SVlZMIErrorNULL_PTR", u"Call with NULL pointer"};
inline constexpr vcl::ResString SVlZMIErrorBUFFER_TOO_SMALL{65464, "SVlZMIErrorBUFFER_TOO_SMALL", u"The buffer is too small"};
inline constexpr vcl::ResString SVlZMIErrorFAIL{65465, "SVlZMIErrorFAIL", u"ZMI call failed. Probably, you don't have enough access rights for requested operation or server is not found"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_DATA_TYPE{65466, "SVlZMIErrorINVALID_DATA_TYPE", u"Invalid data type"};
inline constexpr vcl::ResString SVlZMIErrorOUT_OF_RANGE{65467, "SVlZMIErrorOUT_OF_RANGE", u"Out of range"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_SELECTION{65468, "SVlZMIErrorINVALID_SELECTION", u"Invalid selection"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_SEQUENCE{65469, "SVlZMIErrorINVALID_SEQUENCE", u"Sequence number is not valid"};
inline constexpr vcl::ResString SVlZMIErrorDATA_UNAVAILABLE{65470, "SVlZMIErrorDATA_UNAVAILABLE", u"Data for database name are not available"};
inline constexpr vcl::ResString SVlZMIErrorINVALID_CLIENT{65471, "SVlZMIErrorINVALID_CLIENT", u"Invalid client"};
inline constexpr vcl::ResString SVlDBNamesErrorInvalidBufferLenght{65472, "SVlDBNamesErrorInvalidBufferLenght", u"Invalid buffer Length"};
inline constexpr vcl::ResString SVlDBNamesErrorInvalidDBType{65473, "SVlDBNamesErrorInvalidDBType", u"The database type is invalid"};
// Three rows tell apart what failed with DBNAMES.CFG: updating it here, creating it in 65479 and
// opening it in 65496. The file name is written into each text instead of being passed in, so a
// translation has to repeat it unchanged.
inline constexpr vcl::ResString SVlDBNamesErrorCouldNotUpdateCfg{65474, "SVlDBNamesErrorCouldNotUpdateCfg", u"DBNAMES.CFG could not be updated"};
inline constexpr vcl::ResString SVlDBNamesErrorInvalidRIFlag{65475, "SVlDBNamesErrorInvalidRIFlag", u"The specified RI flag is invalid"};
inline constexpr vcl::ResString SVlDBNamesErrorDBInUse{65476, "SVlDBNamesErrorDBInUse", u"The database is in use"};
// The rule against sharing has one text for each kind of file: table data files here, dictionary
// files in the next row. Both speak of a bound database only.
inline constexpr vcl::ResString SVlDBNamesErrorBoundDBCanNotShareDataFile{65477, "SVlDBNamesErrorBoundDBCanNotShareDataFile", u"The bound database cannot share table data file"};
inline constexpr vcl::ResString SVlDBNamesErrorBoundDBCanNotShareDDFFile{65478, "SVlDBNamesErrorBoundDBCanNotShareDDFFile", u"The bound database cannot share data dictionary files"};
inline constexpr vcl::ResString SVlDBNamesErrorCanNotCreateCfg{65479, "SVlDBNamesErrorCanNotCreateCfg", u"Cannot create DBNAMES.CFG file"};
// Five rows tell binding states apart. For dictionary files they are not bound (here), already
// bound (65481) and bound without need (65482); for a table's data file, not bound (65483) and
// bound without need (65484). The last kind is about a surplus binding, not a missing one, so the
// remedy is the opposite.
inline constexpr vcl::ResString SVlDBNamesErrorDDFNotBound{65480, "SVlDBNamesErrorDDFNotBound", u"Data dictionary files are not bound"};
inline constexpr vcl::ResString SVlDBNamesErrorDDFAlreadyBound{65481, "SVlDBNamesErrorDDFAlreadyBound", u"Data dictionary files are already bound"};
inline constexpr vcl::ResString SVlDBNamesErrorDDFNotNeedBeBound{65482, "SVlDBNamesErrorDDFNotNeedBeBound", u"Data dictionary files are bound, but do not need to be bound"};
inline constexpr vcl::ResString SVlDBNamesErrorDataFileNotBound{65483, "SVlDBNamesErrorDataFileNotBound", u"Data file for a table is not bound"};
inline constexpr vcl::ResString SVlDBNamesErrorDataFileNotNeedBeBound{65484, "SVlDBNamesErrorDataFileNotNeedBeBound", u"Data file for a table is bound, but does not need to be bound"};
inline constexpr vcl::ResString SVlDBNamesErrorChangeDictLocationAndName{65485, "SVlDBNamesErrorChangeDictLocationAndName", u"Not allowed to change data dictionary location and change name at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorBindAndChangeName{65486, "SVlDBNamesErrorBindAndChangeName", u"Not allowed to bind database and change name at the same time"};
inline constexpr vcl::ResString SVlDBNamesErrorUnbindAndChangeName{65487, "SVlDBNamesErrorUnbindAndChangeName", u"Not allowed to unbind database and change name at the same time"};
// A piece of a longer message, as is the next row, which starts in lower case. Neither has a space
// or full stop at its edges, so the code that joins them has to add the separator: "Component is
// Table1" and "owned by Form1" would otherwise run together.
inline constexpr vcl::ResString SErrCompName{65488, "SErrCompName", u"Component is %s"};
inline constexpr vcl::ResString SErrCompOwnerName{65489, "SErrCompOwnerName", u"owned by %s"};
inline constexpr vcl::ResString SDynamicallyCreatedNoOwner{65490, "SDynamicallyCreatedNoOwner", u"Cannot name the component"};
// This row and the next each give one fact, as do 65518 and 65519 for the table and the session.
// None ends with a full stop, so whatever is put after them has to bring its own punctuation.
inline constexpr vcl::ResString SServerNameIs{65491, "SServerNameIs", u"Server name is %s"};
inline constexpr vcl::ResString SDbNameIs{65492, "SDbNameIs", u"Database name is %s"};
// Made to be joined on both sides: it opens with the full stop that closes the text before it and
// ends with a space ahead of the name. "Database name is Sales", this text and Demo give "Database
// name is Sales. Alias name: Demo". There is no %s, so the name is appended, and a translation
// that trims the edges would glue the parts together.
inline constexpr vcl::ResString SVlAliasSuffix{65493, "SVlAliasSuffix", u". Alias name: "};
inline constexpr vcl::ResString SVlDBNamesError{65494, "SVlDBNamesError", u"DB names API error %d"};
inline constexpr vcl::ResString SVlDBNamesErrorCannotLocateDB{65495, "SVlDBNamesErrorCannotLocateDB", u"Cannot locate the alias"};
inline constexpr vcl::ResString SVlDBNamesErrorCannotOpenCfg{65496, "SVlDBNamesErrorCannotOpenCfg", u"Cannot open DBNAMES.CFG file"};
inline constexpr vcl::ResString SVlDBNamesInvalidParameter{65497, "SVlDBNamesInvalidParameter", u"Invalid parameters count"};
inline constexpr vcl::ResString SVlDBNamesErrorInvalidDDFPath{65498, "SVlDBNamesErrorInvalidDDFPath", u"The specified path for data dictionary or data file locations is invalid"};
inline constexpr vcl::ResString SVlDBNamesErrorNotUniqueName{65499, "SVlDBNamesErrorNotUniqueName", u"The database name must be unique"};
inline constexpr vcl::ResString SVlDBNamesErrorDictionaryInUse{65500, "SVlDBNamesErrorDictionaryInUse", u"The data dictionary is in use"};
inline constexpr vcl::ResString SVlDBNamesErrorDataDictAlreadyExist{65501, "SVlDBNamesErrorDataDictAlreadyExist", u"The specified data dictionary already exists"};
inline constexpr vcl::ResString SVlDBNamesErrorReferTableDoesNotExist{65502, "SVlDBNamesErrorReferTableDoesNotExist", u"A referenced table does not exist"};
inline constexpr vcl::ResString SVlDBNamesErrorNoMoreDBNamesDefined{65503, "SVlDBNamesErrorNoMoreDBNamesDefined", u"No more database names are defined"};
inline constexpr vcl::ResString SEmptySQLStatement{65504, "SEmptySQLStatement", u"No SQL statement available"};
inline constexpr vcl::ResString SHandleErrOr{65505, "SHandleErrOr", u"Error creating cursor handle"};
inline constexpr vcl::ResString SBookmarkError{65506, "SBookmarkError", u"SBookmarkError"};
inline constexpr vcl::ResString SUpdateFailed{65507, "SUpdateFailed", u"Update failed"};
inline constexpr vcl::ResString SResultSetReadOnly{65508, "SResultSetReadOnly", u"Result data set is read only"};
// This row and the next are the two ways in which a search for exactly one record can fail: more
// than one here, none in 65510.
inline constexpr vcl::ResString SMultipleRecordsFound{65509, "SMultipleRecordsFound", u"Multiple records found, but only one was expected"};
inline constexpr vcl::ResString SNoRecordsFound{65510, "SNoRecordsFound", u"No records found"};
// A single word, not a sentence. It can be translated like the other rows, so code that compares a
// name with the literal "Result" would stop matching once the text is replaced; compare with the
// loaded text.
inline constexpr vcl::ResString SResultName{65511, "SResultName", u"Result"};
inline constexpr vcl::ResString SCannotDetermineTableName{65512, "SCannotDetermineTableName", u"Cannot determine table name"};
inline constexpr vcl::ResString SDsnAlreadyExist{65513, "SDsnAlreadyExist", u"DSN already exists"};
inline constexpr vcl::ResString SDsnNotFound{65514, "SDsnNotFound", u"DSN not found"};
inline constexpr vcl::ResString SVlInvalidDsnOpenMode{65515, "SVlInvalidDsnOpenMode", u"Invalid open mode"};
inline constexpr vcl::ResString SVlClientDSNsAreNotSupported{65516, "SVlClientDSNsAreNotSupported", u"Client DSNs are not supported on remote servers"};
// The engine's own number is the only detail. It differs from 65453, 65494 and 65523 in the words
// before the number, and those words alone show which interface the code belongs to, since the
// same number can mean different things in each.
inline constexpr vcl::ResString SVlSQLError{65517, "SVlSQLError", u"KORDB error %d"};
inline constexpr vcl::ResString SErrTableName{65518, "SErrTableName", u"Table name is %s"};
inline constexpr vcl::ResString SErrSessionName{65519, "SErrSessionName", u"Session name is %s"};
inline constexpr vcl::ResString SVlODBCAllocateHandleSTMTError{65520, "SVlODBCAllocateHandleSTMTError", u"Cannot allocate statement handle"};
inline constexpr vcl::ResString SVlODBCAllocateHandleENVError{65521, "SVlODBCAllocateHandleENVError", u"SVlODBCAllocateHandleENVError"};
inline constexpr vcl::ResString SVlODBCAllocateHandleDBCError{65522, "SVlODBCAllocateHandleDBCError", u"SVlODBCAllocateHandleDBCError"};
inline constexpr vcl::ResString SVlODBCErrOr{65523, "SVlODBCErrOr", u"ODBC error %d"};
// The number belongs to the failed attempt to read the diagnostics, not to the error that was
// being asked about. SVlODBCUnknownErrorFromSQLInstallerError (65527) does the same for the
// installer's error call.
inline constexpr vcl::ResString SVlODBCUnknownErrorFromSqlGetDiagRec{65524, "SVlODBCUnknownErrorFromSqlGetDiagRec", u"Unknown error while trying to get extended error info from SQLGetDiagRec: %d"};
// Takes two arguments of different kinds, in this order: an integer for the handle type and a
// pointer for the handle. The $ is plain text, the platform's mark for a hexadecimal number,
// placed before the digits that %p prints. It is not part of the placeholder, and a translation
// should keep the two together.
inline constexpr vcl::ResString SVlODBCInvalidHandle{65525, "SVlODBCInvalidHandle", u"The handle indicated by handle type %d and handle $%p is not a valid handle"};
inline constexpr vcl::ResString SVlODBCInstallerError{65526, "SVlODBCInstallerError", u"ODBC Installer function error"};
inline constexpr vcl::ResString SVlODBCUnknownErrorFromSQLInstallerError{65527, "SVlODBCUnknownErrorFromSQLInstallerError", u"Unknown error while trying to get extended error info from SQLInstallerError: %d"};
inline constexpr vcl::ResString SParameterNotFound{65528, "SParameterNotFound", u"SParameterNotFound"};
inline constexpr vcl::ResString SInvalidVersion{65529, "SInvalidVersion", u"SInvalidVersion"};
inline constexpr vcl::ResString SParamTooBig{65530, "SParamTooBig", u"SParamTooBig"};
inline constexpr vcl::ResString SFieldUndefinedType{65531, "SFieldUndefinedType", u"SFieldUndefinedType"};
inline constexpr vcl::ResString SFieldUnsupportedType{65532, "SFieldUnsupportedType", u"SFieldUnsupportedType"};
// A parameter can lack its value or its type, and each case has its own text, this one and the
// next. Both quote the parameter's name, so with several parameters the message shows which one to
// complete.
inline constexpr vcl::ResString SNoParameterValue{65533, "SNoParameterValue", u"No value for parameter '%s'"};
inline constexpr vcl::ResString SNoParameterType{65534, "SNoParameterType", u"No parameter type for parameter '%s'"};
// 65535 is the largest number that fits in 16 bits, the width of a string id in Windows resources,
// so the range is closed at this end. A further text cannot simply take the next number up.
inline constexpr vcl::ResString STooManyResultParameters{65535, "STooManyResultParameters", u"Too many result parameters"};

// Every row above, in id order.
W64DACORE_API std::span<const vcl::ResString> VlconstResStrings();

}  // namespace vl
