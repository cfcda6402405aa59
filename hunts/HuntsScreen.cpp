/*
 * Shows a status line, a start or an end button, and one row per stored session, all read from the
 * HuntSession service. ShowStatus keeps what it last showed in wasRunning_ and shownSecond_, and
 * OnEachFrame compares these with the live session to choose between a full Refresh, a new status
 * line or nothing. The service is looked up anew on each use and may be absent, which counts as no
 * hunt running and an empty list.
 */
#include "hunts/HuntsScreen.h"

#include <algorithm>

#include "app/UIManager.h"
#include "hunts/HuntReview.h"
#include "hunts/HuntSession.h"
#include "hunts/SessionText.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/VerticalStack.h"

namespace gh {

void HuntsScreen::Describe(SchemaBuilder<HuntsScreen>& s) {
  s.Field("status", &HuntsScreen::status)
      .Field("startButton", &HuntsScreen::startButton)
      .Field("endButton", &HuntsScreen::endButton)
      .Field("content", &HuntsScreen::content)
      .Field("empty", &HuntsScreen::empty)
      .Field("rowTemplate", &HuntsScreen::rowTemplate)
      .Field("rowHeight", &HuntsScreen::rowHeight)
      .Field("review", &HuntsScreen::review)
      .Field("reviewScreen", &HuntsScreen::reviewScreen)
      .Operation("EndHunt", &HuntsScreen::EndHunt)
      .Operation("Refresh", &HuntsScreen::Refresh);
}

namespace {

// Why the running hunt has no microphone track, for the status line ("" when it has one).
std::string MicNote(MicState state) {
  switch (state) {
    case MicState::NotAllowed: return "\nMicrophone not allowed: the app's sound only.";
    case MicState::NoDevice: return "\nNo microphone found: the app's sound only.";
    case MicState::Failed: return "\nThe microphone failed: the app's sound only.";
    case MicState::Recording:
    case MicState::Off: break;
  }
  return "";
}

}  // namespace

void HuntsScreen::OnEnabled() { Refresh(); }

void HuntsScreen::ShowStatus() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  const bool running = hunts && hunts->running();
  // Stored before the early return below, so OnEachFrame finds no difference on the next frame
  // even when there is no status label. Otherwise the rows would be rebuilt on each frame of a
  // hunt.
  wasRunning_ = running;
  if (startButton) startButton->SetActive(!running);
  if (endButton) endButton->SetActive(running);
  if (!status) return;
  if (running) {
    // Cut to whole seconds: an elapsed time of 61.9 is kept as 61 and shown as 1:01, and
    // OnEachFrame asks for a new text only once the cut value differs.
    shownSecond_ = static_cast<int64_t>(hunts->elapsed());
    status->SetText("Recording \xE2\x80\x9C" + hunts->currentName() + "\xE2\x80\x9D \xC2\xB7 " +
                    SessionText::Clock(static_cast<double>(shownSecond_)) +
                    MicNote(hunts->micState()));
  } else if (hunts && hunts->lastStop()) {
    status->SetText("The last hunt stopped by itself: " + hunts->lastStop()->message + ".");
  } else {
    status->SetText("No hunt is being recorded.");
  }
}

void HuntsScreen::OnEachFrame() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  const bool running = hunts && hunts->running();
  // A start or end made elsewhere shows up here as a change of state and rebuilds the rows; a
  // passing second only renews the status line.
  if (running != wasRunning_) {
    Refresh();
  } else if (running && static_cast<int64_t>(hunts->elapsed()) != shownSecond_) {
    ShowStatus();
  }
}

void HuntsScreen::EndHunt() {
  if (HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get()) (void)hunts->End();
  Refresh();
}

void HuntsScreen::Refresh() {
  ShowStatus();
  for (auto& row : rows_) {
    if (row) row->Destroy();
  }
  rows_.clear();
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  const auto list = hunts ? hunts->store().List() : std::vector<SessionSummary>();
  if (empty) empty->SetActive(list.empty());
  if (!content || !rowTemplate) return;
  float y = 0;
  for (const SessionSummary& s : list) {
    SceneObject* row = rowTemplate.Instantiate(content.get());
    if (!row) break;
    rows_.push_back(row);
    auto* rect = row->GetComponent<LayoutRect>();
    // y counts downwards from the top while positions go negative, so with a rowHeight of 190 the
    // rows stand at 0, -190 and -380 when none of them grows.
    if (rect) rect->position.y = -y;
    y += rowHeight;
    if (SceneObject* name = row->FindChild("Name")) {
      if (auto* label = name->GetComponent<TextLabel>()) label->SetText(s.name);
    }
    if (SceneObject* detail = row->FindChild("Detail")) {
      if (auto* label = detail->GetComponent<TextLabel>()) label->SetText(SessionText::ListLine(s));
    }
    // Fitted only after both texts are set, since the stack measures them. A row designed 180 high
    // that becomes 220 pushes the next ones down by 40 more; one that shrinks pulls nothing up.
    if (auto* stack = row->GetComponent<VerticalStack>(); stack && rect) {
      const float designed = rect->size.y;
      stack->Apply();
      y += std::max(0.0f, rect->size.y - designed);
    }
    if (auto* button = row->GetComponent<Button>()) {
      // The id is copied into the listener because s belongs to the local list, which is gone by
      // the time the row is tapped.
      button->onClick.AddListener(this, [this, id = s.id] {
        if (review) review->Open(id);
        if (UIManager* ui = UIManager::instance(); ui && reviewScreen) ui->ToggleScreen(reviewScreen);
      });
    }
  }
  if (auto* rect = content->GetComponent<LayoutRect>()) rect->size.y = y;
}

}  // namespace gh
