// The update procedure against a scripted loader on a pseudo-terminal: the answers the
// simulator never gives (errors at chosen records, silence, early or late "segment
// complete"), the resend limits and the frames as they reach the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeUpdateView.h"
#include "UpdatePrompt.h"
#include "link/LinkEngine.h"
#include "link/LinkTestSupport.h"
#include "link/ScriptedDevice.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "monitor/PasswordAccess.h"
#include "update/CFirmwareUpdateDialog.h"

namespace kestrava {
namespace {

using test::Bytes;

// Two segments of 2 and 3 records; record r of the file is filled with r + 1.
Bytes Segment(int records, int firstRecord) {
  Bytes segment;
  for (int i = 0; i < records; ++i) segment.insert(segment.end(), 41, static_cast<uint8_t>(firstRecord + i + 1));
  segment.push_back(0xFF);
  const uint16_t check = Crc16(segment.data(), segment.data() + segment.size());
  segment.push_back(static_cast<uint8_t>(check));
  segment.push_back(static_cast<uint8_t>(check >> 8));
  return segment;
}

Bytes FileWith(const std::vector<int>& segmentRecords) {
  const std::string header = "Loa update v0.11";
  Bytes file(header.begin(), header.end());
  file.push_back(0);
  file.insert(file.end(), {'f', 'w', 0});
  int record = 0;
  for (int records : segmentRecords) {
    const Bytes segment = Segment(records, record);
    file.insert(file.end(), segment.begin(), segment.end());
    record += records;
  }
  return file;
}

class StubPassword : public PasswordAccess {
 public:
  void CopyBlockTo(uint8_t* destination) const override {
    for (int i = 0; i < kBlockSize; ++i) destination[i] = static_cast<uint8_t>(0xA0 + i);
  }
  void OpenRequired() override { ++openRequired; }
  int openRequired = 0;
};

// What the loader answers to one request, by its position: the answer code, or nothing
// for silence.
struct Exchange {
  uint8_t command;
  int recordInSegment;  // 0x0C: 1 .. records of the segment; otherwise 0
  int segment;          // index of the segment being programmed
  bool lastInSegment;
};
using Answerer = std::function<std::optional<uint8_t>(const Exchange&)>;
// Whether the answer to a request reaches the line with a broken checksum.
using Garbler = std::function<bool(const Exchange&)>;

// A loader that answers as a healthy module does: 0x6F, 0x04, 0x0E, 0x0F for a segment's
// first record, 0x10 for the others, 0x17 for its last, 0x19.
std::optional<uint8_t> Healthy(const Exchange& e) {
  switch (e.command) {
    case 0x6E: return 0x6F;
    case 0x03: return 0x04;
    case 0x0A: return 0x0E;
    case 0x0B: return 0x17;
    case 0x0C: return e.lastInSegment ? 0x17 : e.recordInSegment == 1 ? 0x0F : 0x10;
    case 0x0D: return 0x19;
    default: return std::nullopt;
  }
}

class UpdateProcedureTest : public testing::Test {
 protected:
  UpdateProcedureTest() {
    char pattern[] = "/tmp/kestrava-update-proc-XXXXXX";
    directory = mkdtemp(pattern);
    UseFile(FileWith({2, 3}));
    engine.AttachStateWindow(&stateWindow, WM_LINK_STATE);
    settings.portName = device.PortName();
    settings.baudRate = 19200;
    settings.timeoutMs = 100;
    dialog.OnInitDialog(view);
    EXPECT_TRUE(engine.Open(settings));
    EXPECT_TRUE(test::WaitConnected(queue, stateWindow));
  }
  ~UpdateProcedureTest() override {
    test::CloseLink(queue, engine, stateWindow);
    std::filesystem::remove_all(directory);
  }

  void UseFile(const Bytes& bytes) {
    const std::string path = directory + "/f.loa";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    prompt.file = path;
    std::lock_guard<std::mutex> lock(mutex);
    segmentRecords.clear();
    for (size_t s = 17 + 3; s < bytes.size();) {  // after the header and the description "fw"
      size_t p = s;
      int records = 0;
      while (bytes[p] != 0xFF) {
        p += 41;
        ++records;
      }
      segmentRecords.push_back(records);
      s = p + 3;
    }
  }
  void Answer(Answerer answerer) {
    std::lock_guard<std::mutex> lock(mutex);
    answer = std::move(answerer);
  }
  void Garble(Garbler garbler) {
    std::lock_guard<std::mutex> lock(mutex);
    garble = std::move(garbler);
  }
  bool WaitIdle() { return queue.PumpUntil([&] { return dialog.IsIdle(); }, test::kGenerous); }
  std::vector<Bytes> Sent(uint8_t command) const {
    std::vector<Bytes> sent;
    for (const Bytes& request : device.NonProbeRequests())
      if (request.size() > 4 && request[4] == command) sent.push_back(request);
    return sent;
  }
  std::vector<std::string> Messages() const { return prompt.Texts(); }

  // The device thread: follows the procedure's position and answers from `answer`.
  test::DeviceAnswer Respond(const Bytes& request) {
    if (test::IsProbe(request) || request.size() < 7) return {};
    std::lock_guard<std::mutex> lock(mutex);
    arrivals.push_back({request[4], std::chrono::steady_clock::now()});
    Exchange e{request[4], 0, segment, false};
    if (e.command == 0x0A) {
      recordInSegment = 0;
      lastRecord.clear();
    } else if (e.command == 0x0C) {
      const Bytes record(request.begin() + 5, request.begin() + 46);
      if (record != lastRecord) ++recordInSegment;  // a record offered again keeps its place
      lastRecord = record;
      e.recordInSegment = recordInSegment;
      e.lastInSegment = segment < static_cast<int>(segmentRecords.size()) && recordInSegment == segmentRecords[segment];
    }
    const std::optional<uint8_t> code = answer ? answer(e) : std::nullopt;
    if (code && garble && garble(e)) {  // the answer is lost on the line: nothing moves on
      Bytes frame = MakeFrame(kPcAddress, request[2], *code, {});
      frame.back() ^= 0x5A;
      return {test::DeviceStep{0, frame, 0, false}};
    }
    if (code && e.command == 0x0C && e.lastInSegment && (*code == 0x17 || *code == 0x18)) ++segment;
    if (code && e.command == 0x0A && segment >= static_cast<int>(segmentRecords.size())) segment = 0;
    if (!code) return {};
    uint8_t source = request[2];
    if (e.command == 0x0A && foreignAnswers > 0) {
      --foreignAnswers;
      source = 0x01;
    }
    return {test::DeviceStep{0, MakeFrame(kPcAddress, source, *code, {}), 0, false}};
  }

  std::string directory;
  std::mutex mutex;
  Answerer answer = Healthy;        // guarded by mutex
  Garbler garble;                   // guarded by mutex
  struct Arrival {
    uint8_t command;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Arrival> arrivals;    // every request as it reached the loader; guarded by mutex
  std::vector<int> segmentRecords;  // guarded by mutex
  int segment = 0;                  // guarded by mutex
  int recordInSegment = 0;          // guarded by mutex
  Bytes lastRecord;                 // guarded by mutex
  std::atomic<int> foreignAnswers{0};

  test::ScriptedDevice device{[this](const Bytes& request) { return Respond(request); }};
  UiQueue queue;
  CLinkEngine engine{queue};
  test::RecordingClient stateWindow{queue, engine};
  test::UpdatePrompt prompt;
  ConnectionSettings settings;
  CConnectionDialog connection{settings, prompt};
  CPhaseDialog phase{engine};
  CMainDialog mainDialog{queue, engine, settings, connection, phase, prompt};
  StubPassword password;
  test::FakeUpdateView view;
  // The tick count the erase time is read from: just below its wrap-around.
  std::atomic<uint32_t> ticks{0xFFFFF000u};
  CFirmwareUpdateDialog dialog{queue, engine, settings, mainDialog, password, prompt, [this] { return ticks.load(); }};
};

TEST_F(UpdateProcedureTest, FramesOfAWholeUpdate) {
  dialog.OpenFor(3);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Messages(), (std::vector<std::string>{
                            "fw\r\n\r\nВы уверены, что хотите продолжить обновление ПО?\r\nПредыдущие данные будут потеряны.",
                            "Обновление прошло успешно"}));
  EXPECT_TRUE(dialog.Succeeded());
  const std::vector<Bytes> requests = device.NonProbeRequests();
  ASSERT_EQ(requests.size(), 1u + 1 + 2 * 1 + 5);  // 0x6E, 0x03, 0x0A per segment, five records
  const Bytes block = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  EXPECT_EQ(Bytes(requests[0].begin(), requests[0].begin() + 5), (Bytes{0xEF, 15, 0x03, 0xFE, 0x6E}));
  EXPECT_EQ(Bytes(requests[0].begin() + 5, requests[0].begin() + 13), block);
  EXPECT_EQ(Bytes(requests[1].begin(), requests[1].begin() + 5), (Bytes{0xEF, 15, 0x03, 0xFE, 0x03}));
  EXPECT_EQ(Bytes(requests[1].begin() + 5, requests[1].begin() + 13), block);
  EXPECT_EQ(requests[2], MakeFrame(0xFB, kPcAddress, 0x0A, {}));
  for (int r = 0; r < 5; ++r) {
    const Bytes& record = requests[r < 2 ? 3 + r : 4 + r];
    EXPECT_EQ(record, MakeFrame(0xFB, kPcAddress, 0x0C, Bytes(41, static_cast<uint8_t>(r + 1)))) << "record " << r;
  }
  EXPECT_EQ(requests[5], MakeFrame(0xFB, kPcAddress, 0x0A, {}));
  EXPECT_EQ(dialog.Module(), 24);
  EXPECT_EQ(view.progressMaximum, 26);
}

struct LoaderRefusal {
  const char* name;
  uint8_t code;
  int segment;  // where the refusal comes: the record of that segment
  int record;
  const char* message;
  bool retryOffered;
};

TEST_F(UpdateProcedureTest, RefusalsWhileProgrammingEndWithTheirMessage) {
  const LoaderRefusal refusals[] = {
      {"bad record", 0x11, 0, 2, "Ошибка связи или неправильные данные обновления", false},
      {"another product", 0x12, 1, 1, "Файл обновления не совместим с данным модулем", false},
      {"outside program memory", 0x13, 1, 1, "Файл обновления не совместим с данным модулем", false},
      {"segment numbering", 0x14, 0, 1, "Файл обновления не совместим с данным модулем", false},
      {"programming failed", 0x15, 1, 2, "Ошибка программирования РПЗУ", true},
      {"erasing failed", 0x16, 0, 2, "Ошибка при очистке памяти РПЗУ", true},
      {"record taken for the segment's last", 0x10, 1, 3, "Ошибка связи или неправильные данные обновления", false},
      {"segment complete too early", 0x17, 1, 2, "Ошибка связи или неправильные данные обновления", false},
      {"firmware still incomplete after the last segment", 0x18, 1, 3,
       "Ошибка связи или неправильные данные обновления", false},
  };
  bool first = true;
  for (const LoaderRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    prompt.shown.clear();
    prompt.answers = {PromptAnswer::Ok, PromptAnswer::Cancel};
    Answer([refusal](const Exchange& e) -> std::optional<uint8_t> {
      if (e.command == 0x0C && e.segment == refusal.segment && e.recordInSegment == refusal.record) return refusal.code;
      return Healthy(e);
    });
    {
      std::lock_guard<std::mutex> lock(mutex);
      segment = 0;
    }
    if (first) {
      dialog.OpenFor(3);  // the first case from normal operation, the others at the update address
      first = false;
    } else {
      dialog.OnStartUpdate();
    }
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
    EXPECT_EQ(prompt.shown[1].text, refusal.message);
    EXPECT_EQ(prompt.shown[1].buttons, refusal.retryOffered ? PromptButtons::RetryCancel : PromptButtons::Ok);
    EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Error);
    EXPECT_FALSE(dialog.Succeeded());
    EXPECT_FALSE(dialog.File().IsLoaded());
    EXPECT_EQ(dialog.Module(), 24);
    EXPECT_TRUE(view.shown);
  }
}

TEST_F(UpdateProcedureTest, TenResendsInARowEndTheStepWithALinkError) {
  // The loader never answers the segment start: eleven offers, then the message.
  dialog.OpenFor(24);
  Answer([](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x0A) return std::nullopt;
    return Healthy(e);
  });
  prompt.answers = {PromptAnswer::Ok, PromptAnswer::Cancel};
  dialog.OnStartUpdate();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Sent(0x0A).size(), 11u);
  ASSERT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(prompt.shown[1].text, "Ошибка связи");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::RetryCancel);

  // Before the loader, the limit ends the procedure without a retry.
  prompt.shown.clear();
  Answer([](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x6E) return std::nullopt;
    return Healthy(e);
  });
  dialog.OnHide();
  dialog.OpenFor(5);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Sent(0x6E).size(), 11u);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Ошибка связи");
  EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt.fileDialogs, 1);  // the file is chosen only once the module has answered
  EXPECT_EQ(dialog.Module(), 5);
  EXPECT_FALSE(view.shown);
}

TEST_F(UpdateProcedureTest, ModuleSilentAfterTheSwitchRequestIsTakenToBeInItsLoader) {
  Answer([](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x03) return std::nullopt;
    return Healthy(e);
  });
  dialog.OpenFor(2);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Sent(0x03).size(), 11u);
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  EXPECT_EQ(Sent(0x0A).front()[2], 0xFB);
}

// The module needs the whole deadline of the switch request (T + 1000 ms) to start its
// loader, even when it answers at once; a record's deadline is T + 300 ms. Only lower
// bounds are checked: a loaded machine may only make the gaps longer.
TEST_F(UpdateProcedureTest, SegmentStartWaitsForTheSwitchDeadlineAndRecordsGetTheirLongerOne) {
  bool silentOnce = false;  // device thread only
  Answer([&silentOnce](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x0C && e.recordInSegment == 2 && !silentOnce) {
      silentOnce = true;
      return std::nullopt;
    }
    return Healthy(e);
  });
  dialog.OpenFor(2);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  std::lock_guard<std::mutex> lock(mutex);
  const auto at = [&](uint8_t command, int occurrence) {
    for (const Arrival& arrival : arrivals)
      if (arrival.command == command && occurrence-- == 0) return arrival.at;
    ADD_FAILURE() << "no request " << int{command};
    return std::chrono::steady_clock::time_point{};
  };
  using std::chrono::milliseconds;
  EXPECT_GE(at(0x0A, 0) - at(0x03, 0), milliseconds(100 + 1000));
  // The second record (the first data record after the header) offered again after silence.
  EXPECT_GE(at(0x0C, 2) - at(0x0C, 1), milliseconds(100 + 300));
}

TEST_F(UpdateProcedureTest, SilenceWhileErasingIsWaitedOutWithoutCountingFailures) {
  int silentOffers = 0;
  Answer([this, &silentOffers](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x0C && e.segment == 0 && e.recordInSegment == 2 && silentOffers < 14) {
      if (++silentOffers == 1) ticks += 61500;  // device thread only; the tick count wraps meanwhile
      return std::nullopt;
    }
    return Healthy(e);
  });
  dialog.OpenFor(2);
  ASSERT_TRUE(queue.PumpUntil([&] { return dialog.State() == UpdateState::Erasing; }, test::kGenerous));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  const std::vector<Bytes> records = Sent(0x0C);
  size_t secondRecordOffers = 0;
  for (const Bytes& record : records) secondRecordOffers += record[5] == 2 ? 1 : 0;
  EXPECT_EQ(secondRecordOffers, 15u);
  // While erasing the status shows the time since the erase began.
  const auto shown = [&](const std::string& text) {
    return std::find(view.statusHistory.begin(), view.statusHistory.end(), text) != view.statusHistory.end();
  };
  EXPECT_TRUE(shown("Очистка (0:00).  "));  // when the loader reported the erase
  EXPECT_TRUE(shown("Очистка (1:01).  "));  // 61.5 s later, across the tick count's wrap
}

// Garbled answers are failures in every programming step, erasing included; each record
// the loader takes forgives one of them.
TEST_F(UpdateProcedureTest, GarbledAnswersCountTowardsTheLimitAndEachRecordTakenForgivesOne) {
  // Thirteen records, the first offer of each answered garbled. The count reaches 1 at the
  // header (0x0F forgives nothing), 2 at each later first offer, 1 after each 0x10: never
  // past 10. Without the forgiving it would pass 10 at the eleventh record.
  UseFile(FileWith({13}));
  std::vector<int> garbled;  // device thread only
  Garble([&garbled](const Exchange& e) {
    if (e.command != 0x0C || std::find(garbled.begin(), garbled.end(), e.recordInSegment) != garbled.end()) return false;
    garbled.push_back(e.recordInSegment);
    return true;
  });
  dialog.OpenFor(24);
  dialog.OnStartUpdate();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  EXPECT_EQ(Sent(0x0C).size(), 26u);

  // While the loader erases, garbled answers count as well: the second record is offered
  // eleven times, and the eleventh failure ends the step with a retry offered.
  UseFile(FileWith({2, 3}));
  {
    std::lock_guard<std::mutex> lock(mutex);
    segment = 0;
  }
  Garble([](const Exchange& e) { return e.command == 0x0C && e.recordInSegment == 2; });
  prompt.shown.clear();
  prompt.answers = {PromptAnswer::Ok, PromptAnswer::Cancel};
  const size_t recordsBefore = Sent(0x0C).size();
  dialog.OnStartUpdate();
  ASSERT_TRUE(queue.PumpUntil([&] { return dialog.State() == UpdateState::Erasing; }, test::kGenerous));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Ошибка связи");
  EXPECT_EQ(prompt.shown[1].buttons, PromptButtons::RetryCancel);
  EXPECT_FALSE(dialog.Succeeded());
  EXPECT_EQ(Sent(0x0C).size() - recordsBefore, 1u + 11);  // the header once, the second record 11 times
}

TEST_F(UpdateProcedureTest, SegmentOfOneRecordAsksTheLoaderForItsStateAtTheTerminator) {
  UseFile(FileWith({1}));
  Answer([](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x0C) return 0x0F;  // header taken, erasing
    return Healthy(e);                   // 0x0B: 0x17
  });
  dialog.OpenFor(24);
  dialog.OnStartUpdate();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  ASSERT_EQ(Sent(0x0B).size(), 1u);
  EXPECT_EQ(Sent(0x0B)[0], MakeFrame(0xFB, kPcAddress, 0x0B, {}));
}

TEST_F(UpdateProcedureTest, PasswordRefusedAtTheSwitchReleasesTheFileSilently) {
  Answer([](const Exchange& e) -> std::optional<uint8_t> {
    if (e.command == 0x03) return 0x45;
    return Healthy(e);
  });
  dialog.OpenFor(4);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(password.openRequired, 1);
  ASSERT_EQ(prompt.shown.size(), 1u);  // the confirmation only
  EXPECT_FALSE(dialog.File().IsLoaded());
  EXPECT_EQ(dialog.Module(), 4);
  EXPECT_FALSE(view.shown);
  EXPECT_TRUE(Sent(0x0A).empty());
}

struct EndBeforeTheLoader {
  const char* name;
  uint8_t command;            // the request answered with `code`
  std::optional<uint8_t> code;  // nothing: never answered
  std::deque<PromptAnswer> answers;
};

// The requests of the first two steps carry the password block; however the procedure
// ends after them, the block does not stay in the window's request buffer.
TEST_F(UpdateProcedureTest, NoPasswordBlockStaysInTheRequestBufferOnceTheProcedureEnded) {
  const EndBeforeTheLoader ends[] = {
      {"password wanted by the preparation", 0x6E, 0x45, {}},
      {"password wanted by the switch", 0x03, 0x45, {}},
      {"output connected, no retry", 0x03, 0x55, {PromptAnswer::Ok, PromptAnswer::Cancel}},
      {"confirmation refused", 0x00, std::nullopt, {PromptAnswer::Cancel}},
      {"module silent", 0x6E, std::nullopt, {}},
  };
  for (const EndBeforeTheLoader& end : ends) {
    SCOPED_TRACE(end.name);
    prompt.answers = end.answers;
    Answer([end](const Exchange& e) -> std::optional<uint8_t> {
      if (e.command == end.command) return end.code;
      return Healthy(e);
    });
    const size_t blocksBefore = Sent(0x6E).size();
    dialog.OpenFor(3);
    ASSERT_TRUE(WaitIdle());
    ASSERT_GT(Sent(0x6E).size(), blocksBefore);
    EXPECT_TRUE(Sent(0x0A).empty());
    for (size_t i = 0; i < dialog.RequestBuffer().size(); ++i) EXPECT_EQ(dialog.RequestBuffer()[i], 0) << "byte " << i;
  }
}

TEST_F(UpdateProcedureTest, AnswerFromAnotherAddressIsNotTakenForTheLoaders) {
  dialog.OpenFor(24);
  foreignAnswers = 2;  // the first two answers to the segment start come from module 1
  dialog.OnStartUpdate();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(prompt.shown.size(), 2u) << testing::PrintToString(Messages());
  EXPECT_EQ(prompt.shown[1].text, "Обновление прошло успешно");
  EXPECT_EQ(Sent(0x0A).size(), 4u);  // twice ignored and offered again, then once per segment
}

}  // namespace
}  // namespace kestrava
