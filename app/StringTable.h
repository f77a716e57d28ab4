#pragma once
// The program's one string table: every user-visible text, in UTF-8.
// Identifiers that the system's own table gives keep their numbers; texts without a
// number of their own are numbered from 30000 up. Thread-safe (read-only data).

#include <string>

namespace kestrava {

enum StringId : int {
  // ---- Application shell, module names, fault and event texts (own numbers 30000 .. 30299) ----
  IDS_SETTINGS_KEY = 16000,  // the maker's settings key name; nothing is stored under it
  IDS_MODULE_OFF_BUS = 30000,
  IDS_MODULE_OFF_BUS_FULL = 30001,
  IDS_MODULE_NUMBER = 30002,  // pattern: inverter module number
  IDS_MODULE_BYPASS = 30003,
  IDS_MODULE_THREE_PHASE = 30004,
  IDS_MODULE_TEST = 30005,
  IDS_MODULE_UPDATE = 30006,
  IDS_MODULE_SYSTEM = 30007,
  IDS_MODULE_SYSTEM_FULL = 30008,
  IDS_UNKNOWN_CODE = 30009,
  IDS_FAULT_BEGUN_PREFIX = 30010,
  IDS_FAULT_ENDED_PREFIX = 30011,
  IDS_NO_FAULTS = 30012,
  IDS_FAULT_SEPARATOR = 30013,
  IDS_FILE_FILTER = 30014,  // pattern: description, extension, extension
  IDS_WINDOW_INIT_FAILED = 30015,
  // Fault texts by fault number 0 .. 42 (also one-byte fault event codes and fault set bits).
  IDS_FAULT_00 = 30020,
  IDS_FAULT_01 = 30021,
  IDS_FAULT_02 = 30022,
  IDS_FAULT_03 = 30023,
  IDS_FAULT_04 = 30024,
  IDS_FAULT_05 = 30025,
  IDS_FAULT_06 = 30026,
  IDS_FAULT_07 = 30027,
  IDS_FAULT_08 = 30028,
  IDS_FAULT_09 = 30029,
  IDS_FAULT_10 = 30030,
  IDS_FAULT_11 = 30031,
  IDS_FAULT_12 = 30032,
  IDS_FAULT_13 = 30033,
  IDS_FAULT_14 = 30034,
  IDS_FAULT_15 = 30035,
  IDS_FAULT_16 = 30036,
  IDS_FAULT_17 = 30037,
  IDS_FAULT_18 = 30038,
  IDS_FAULT_19 = 30039,
  IDS_FAULT_20 = 30040,
  IDS_FAULT_21 = 30041,
  IDS_FAULT_22 = 30042,
  IDS_FAULT_23 = 30043,
  IDS_FAULT_24 = 30044,
  IDS_FAULT_25 = 30045,
  IDS_FAULT_26 = 30046,
  IDS_FAULT_27 = 30047,
  IDS_FAULT_28 = 30048,
  IDS_FAULT_29 = 30049,
  IDS_FAULT_30 = 30050,
  IDS_FAULT_31 = 30051,
  IDS_FAULT_32 = 30052,
  IDS_FAULT_33 = 30053,
  IDS_FAULT_34 = 30054,
  IDS_FAULT_35 = 30055,
  IDS_FAULT_36 = 30056,
  IDS_FAULT_37 = 30057,
  IDS_FAULT_38 = 30058,
  IDS_FAULT_39 = 30059,
  IDS_FAULT_40 = 30060,
  IDS_FAULT_41 = 30061,
  IDS_FAULT_42 = 30062,
  // Event texts by event code 0x80 .. 0xC0.
  IDS_EVENT_80 = 30070,
  IDS_EVENT_81 = 30071,
  IDS_EVENT_82 = 30072,
  IDS_EVENT_83 = 30073,
  IDS_EVENT_84 = 30074,
  IDS_EVENT_85 = 30075,
  IDS_EVENT_86 = 30076,
  IDS_EVENT_87 = 30077,
  IDS_EVENT_88 = 30078,
  IDS_EVENT_89 = 30079,
  IDS_EVENT_8A = 30080,
  IDS_EVENT_8B = 30081,
  IDS_EVENT_8C = 30082,
  IDS_EVENT_8D = 30083,
  IDS_EVENT_8E = 30084,
  IDS_EVENT_8F = 30085,
  IDS_EVENT_90 = 30086,
  IDS_EVENT_91 = 30087,
  IDS_EVENT_92 = 30088,
  IDS_EVENT_93 = 30089,
  IDS_EVENT_94 = 30090,
  IDS_EVENT_95 = 30091,
  IDS_EVENT_96 = 30092,
  IDS_EVENT_97 = 30093,
  IDS_EVENT_98 = 30094,
  IDS_EVENT_99 = 30095,
  IDS_EVENT_9A = 30096,
  IDS_EVENT_9B = 30097,
  IDS_EVENT_9C = 30098,
  IDS_EVENT_9D = 30099,
  IDS_EVENT_9E = 30100,
  IDS_EVENT_9F = 30101,
  IDS_EVENT_A0 = 30102,
  IDS_EVENT_A1 = 30103,
  IDS_EVENT_A2 = 30104,
  IDS_EVENT_A3 = 30105,
  IDS_EVENT_A4 = 30106,
  IDS_EVENT_A5 = 30107,
  IDS_EVENT_A6 = 30108,
  IDS_EVENT_A7 = 30109,
  IDS_EVENT_A8 = 30110,
  IDS_EVENT_A9 = 30111,
  IDS_EVENT_AA = 30112,
  IDS_EVENT_AB = 30113,
  IDS_EVENT_AC = 30114,
  IDS_EVENT_AD = 30115,
  IDS_EVENT_AE = 30116,
  IDS_EVENT_AF = 30117,
  IDS_EVENT_B0 = 30118,
  IDS_EVENT_B1 = 30119,
  IDS_EVENT_B2 = 30120,
  IDS_EVENT_B3 = 30121,
  IDS_EVENT_B4 = 30122,
  IDS_EVENT_B5 = 30123,
  IDS_EVENT_B6 = 30124,
  IDS_EVENT_B7 = 30125,
  IDS_EVENT_B8 = 30126,
  IDS_EVENT_B9 = 30127,
  IDS_EVENT_BA = 30128,
  IDS_EVENT_BB = 30129,
  IDS_EVENT_BC = 30130,
  IDS_EVENT_BD = 30131,
  IDS_EVENT_BE = 30132,
  IDS_EVENT_BF = 30133,
  IDS_EVENT_C0 = 30134,
  // Connection dialog.
  IDS_CONN_TITLE = 30140,
  IDS_CONN_GROUP = 30141,
  IDS_CONN_PORT_LABEL = 30142,
  IDS_CONN_BAUD_LABEL = 30143,
  IDS_CONN_TIMEOUT_LABEL = 30144,
  IDS_CONN_TIMEOUT_UNIT = 30145,
  IDS_CONN_READ_PARAMETERS = 30146,
  IDS_CONN_READ_LOG = 30147,
  IDS_CONN_CONFIRM_TEMPLATE = 30148,
  IDS_CONN_CANCEL = 30149,
  IDS_CONN_CONNECT = 30150,
  IDS_CONN_USE = 30151,
  IDS_CONN_TIMEOUT_INVALID = 30152,  // pattern: lowest, highest time-out in ms
  IDS_CONN_MODEM_GROUP = 30153,
  IDS_CONN_VIA_MODEM = 30154,
  IDS_CONN_RTS_CTS = 30155,
  IDS_CONN_MODEM_INIT = 30156,
  IDS_CONN_MODEM_HANGUP = 30157,
  IDS_CONN_MODEM_CONNECT = 30158,
  IDS_CONN_MODEM_NO_CARRIER = 30159,
  IDS_CONN_MODEM_BUSY = 30160,
  IDS_CONN_MODEM_NO_DIALTONE = 30161,
  // ---- end of application shell ----
  // ---- Serial link (own numbers 30300 .. 30399) ----
  // ---- end of serial link ----
  // ---- Monitoring and main window (own numbers 30400 .. 30799) ----
  // ---- end of monitoring ----
  // ---- Connection dialog, about box and desktop program (own numbers 30800 .. 30999) ----
  IDS_APP_TITLE = 30800,           // title of the about box and of the program's own boxes
  IDS_ABOUT_MENU_ENTRY = 30801,    // the window menu entry that opens the about box
  IDS_ABOUT_VERSION = 30802,
  IDS_ABOUT_PURPOSE = 30803,
  IDS_ABOUT_YEAR = 30804,
  IDS_ABOUT_OK = 30805,
  IDS_PROMPT_OK = 30810,           // message box buttons
  IDS_PROMPT_CANCEL = 30811,
  IDS_PROMPT_YES = 30812,
  IDS_PROMPT_NO = 30813,
  IDS_PROMPT_RETRY = 30814,
  IDS_CMDLINE_USAGE = 30820,       // pattern: program name
  IDS_CMDLINE_UNKNOWN = 30821,     // pattern: program name, argument
  IDS_CMDLINE_PORT_MISSING = 30822,  // pattern: program name
  IDS_CMDLINE_PORT_TWICE = 30823,  // pattern: program name
  // ---- end of desktop program ----
};

// The text of `id`; an empty text for an id the table does not hold.
const std::string& Text(StringId id);

}  // namespace kestrava
