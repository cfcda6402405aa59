/*
 * Presents one recorded hunt for review: a timeline picture, a list of its marks, playback of its
 * sound, stars, export and sharing as a story. Open loads the journal and stars, draws at once
 * without waveforms, and starts a background task to compute them; OnEachFrame collects the result
 * and redraws. Sound is decoded in windows of at most three chunks, which OnEachFrame moves along
 * with the playing position. Stars are kept as indexes into the journal's events, so the picture,
 * the rows and the story text all refer to the same numbering. An empty sessionId means no hunt is
 * open, and the operations that need one then do nothing.
 */
#include "hunts/HuntReview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/UIManager.h"
#include "hunts/HuntSession.h"
#include "hunts/SessionExport.h"
#include "hunts/SessionStars.h"
#include "hunts/SessionText.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/Mixer.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/record/SpectrogramPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"

namespace gh {

namespace {

struct Colour {
  uint8_t r, g, b;
};
constexpr Colour BACKGROUND = {0x16, 0x16, 0x28};
constexpr Colour LANE = {0x20, 0x20, 0x3A};
constexpr Colour MARK = {0x8E, 0x7C, 0xFF};
constexpr Colour STAR = {0xFF, 0xC8, 0x3C};
constexpr Colour MIX_WAVE = {0x4C, 0xC9, 0xD8};
constexpr Colour MIC_WAVE = {0x7E, 0xE0, 0x8A};
constexpr Colour WAVE_AXIS = {0x34, 0x34, 0x52};

// Paints x0 up to but not including x1, and likewise for y, fully opaque. Bounds are clipped to
// the picture, so callers may pass rectangles that reach outside it.
void Fill(PixelBuffer& p, int x0, int y0, int x1, int y1, Colour c) {
  for (int y = std::max(0, y0); y < std::min(p.height(), y1); ++y) {
    uint8_t* row = p.pixels() + static_cast<size_t>(y) * p.width() * 4;
    for (int x = std::max(0, x0); x < std::min(p.width(), x1); ++x) {
      row[x * 4] = c.r;
      row[x * 4 + 1] = c.g;
      row[x * 4 + 2] = c.b;
      row[x * 4 + 3] = 255;
    }
  }
}

// A waveform across the picture's width in rows [top, top + height).
void DrawWave(PixelBuffer& p, const TrackOverview& o, int top, int height, Colour c) {
  // The scale of height / 2 - 1 keeps a full swing inside the band. With height 40 the middle is
  // row 20 and the scale 19, so a high of 1 and a low of -1 fill rows 1 to 39.
  const int middle = top + height / 2;
  Fill(p, 0, middle, p.width(), middle + 1, WAVE_AXIS);
  for (int x = 0; x < std::min(p.width(), o.columns()); ++x) {
    const int y0 = middle - static_cast<int>(std::lround(o.high(x) * (height / 2 - 1)));
    const int y1 = middle - static_cast<int>(std::lround(o.low(x) * (height / 2 - 1)));
    // A column without any swing, such as silence, shows just the axis line.
    if (o.high(x) > o.low(x)) Fill(p, x, y0, x + 1, y1 + 1, c);
  }
}

TextLabel* LabelOf(SceneObject* row, std::string_view path) {
  SceneObject* o = row ? row->FindPath(path) : nullptr;
  return o ? o->GetComponent<TextLabel>() : nullptr;
}

}  // namespace

void HuntReview::Describe(SchemaBuilder<HuntReview>& s) {
  s.Field("title", &HuntReview::title)
      .Field("info", &HuntReview::info)
      .Field("timeline", &HuntReview::timeline)
      .Field("content", &HuntReview::content)
      .Field("markTemplate", &HuntReview::markTemplate)
      .Field("markHeight", &HuntReview::markHeight)
      .Field("player", &HuntReview::player)
      .Field("playState", &HuntReview::playState)
      .Field("filterLabel", &HuntReview::filterLabel)
      .Field("exportName", &HuntReview::exportName)
      .Field("message", &HuntReview::message)
      .Field("storyTitle", &HuntReview::storyTitle)
      .Field("storyBody", &HuntReview::storyBody)
      .Field("storyScreen", &HuntReview::storyScreen)
      .Field("sessionId", &HuntReview::sessionId)
      .Field("starredOnly", &HuntReview::starredOnly)
      .Field("speed", &HuntReview::speed)
      .Field("reversed", &HuntReview::reversed)
      .Field("playingFrom", &HuntReview::playingFrom)
      .Field("overviewReady", &HuntReview::overviewReady)
      .Operation("Open", &HuntReview::Open)
      .Operation("PlayFrom", &HuntReview::PlayFrom)
      .Operation("PlayFromTimeline", &HuntReview::PlayFromTimeline)
      .Operation("PlayForward", &HuntReview::PlayForward)
      .Operation("PlayReversed", &HuntReview::PlayReversed)
      .Operation("SetSpeed", &HuntReview::SetSpeed)
      .Operation("StopPlayback", &HuntReview::StopPlayback)
      .Operation("ToggleStar", &HuntReview::ToggleStar)
      .Operation("ToggleStarredOnly", &HuntReview::ToggleStarredOnly)
      .Operation("Export", &HuntReview::Export)
      .Operation("ExportZip", &HuntReview::ExportZip)
      .Operation("Share", &HuntReview::Share);
}

void HuntReview::Say(const std::string& text) {
  if (message) message->SetText(text);
}

// Everything of the previous hunt is dropped before the new one is read. DropOverview also waits
// for the old background task, so its waveforms cannot turn up in the new timeline.
void HuntReview::Open(std::string id) {
  StopPlayback();
  Say("");
  sessionId = std::move(id);
  contents_ = JournalContents{};
  starred_.clear();
  // -1 matches no chunk: LoadWindow cannot mistake the old clip for the wanted one, and
  // OnEachFrame leaves the player alone until a window is loaded.
  clipFirstChunk_ = -1;
  clipCentre_ = -1;
  decoded_.clear();
  chunks_.clear();
  DropOverview();
  mixOverview_ = TrackOverview{};
  micOverview_ = TrackOverview{};
  hasMic_ = false;
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  // Read returns a failure when its status holds a value. Clearing sessionId then turns off
  // playing, starring, exporting and sharing.
  if (!hunts || hunts->store().Read(sessionId, &contents_)) {
    if (title) title->SetText("Hunt not found");
    if (info) info->SetText("");
    sessionId.clear();
    BuildRows();
    return;
  }
  starred_ = SessionStars::Read(hunts->store().SessionFolder(sessionId));
  if (title) title->SetText(contents_.header.name);
  if (info) {
    SessionSummary s;
    s.place = contents_.header.place;
    s.startedUnixMs = contents_.header.startedUnixMs;
    s.length = contents_.length;
    s.events = static_cast<int>(contents_.events.size());
    s.state = contents_.state;
    info->SetText(SessionText::ListLine(s));
  }
  chunks_ = hunts->store().SoundChunks(sessionId, "mix");
  const auto mic = hunts->store().SoundChunks(sessionId, "mic");
  hasMic_ = !mic.empty();
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // The task works on copies of the chunk lists and the length and shares only the cancel flag, so
  // it never touches this object's members from its own thread.
  pending_ = std::async(std::launch::async,
                        [mix = chunks_, mic, length = contents_.length, cancel = cancel_] {
                          return Overviews{TrackOverview::Compute(mix, CHUNK_SECONDS, length,
                                                                  TIMELINE_WIDTH, false, cancel.get()),
                                           TrackOverview::Compute(mic, CHUNK_SECONDS, length,
                                                                  TIMELINE_WIDTH, true, cancel.get())};
                        });
  // Lanes follow the order in which tools first appear: events of tools A, B, A give lane 0 to A
  // and lane 1 to B. DrawTimeline relies on each event's tool being in this list.
  lanes_.clear();
  for (const auto& e : contents_.events) {
    if (std::find(lanes_.begin(), lanes_.end(), e.tool) == lanes_.end()) lanes_.push_back(e.tool);
  }
  // The overviews are still empty here, so this first picture has the marks but flat waveforms;
  // OnEachFrame draws it again when they are ready.
  DrawTimeline();
  BuildRows();
  ShowPlayState();
}

// Stacks, from the top, the mix waveform, the mic waveform, the mic's spectrum if there is a mic
// track, and one lane per tool. A hunt without events still gets one empty lane.
void HuntReview::DrawTimeline() {
  if (!timeline) return;
  const int lanes = std::max<int>(1, static_cast<int>(lanes_.size()));
  const int sound = 2 * WAVE_HEIGHT + (hasMic_ ? SPECTRUM_HEIGHT : 0);
  pixels_ = std::make_shared<PixelBuffer>(TIMELINE_WIDTH, sound + lanes * LANE_HEIGHT);
  PixelBuffer& p = *pixels_;
  Fill(p, 0, 0, p.width(), p.height(), BACKGROUND);
  DrawWave(p, mixOverview_, 0, WAVE_HEIGHT, MIX_WAVE);
  DrawWave(p, micOverview_, WAVE_HEIGHT, WAVE_HEIGHT, MIC_WAVE);
  if (hasMic_) {
    std::vector<uint8_t> spectrum;
    SpectrogramPicture::Draw(micOverview_, SPECTRUM_HEIGHT, &spectrum);
    // Copied as one block starting at the row below both waveforms, which is right only while the
    // spectrum is RGBA and exactly as wide as the picture.
    std::memcpy(p.pixels() + static_cast<size_t>(2 * WAVE_HEIGHT) * p.width() * 4, spectrum.data(),
                spectrum.size());
  }
  // Shades every second lane so that neighbouring lanes can be told apart.
  for (int l = 0; l < lanes; l += 2) {
    Fill(p, 0, sound + l * LANE_HEIGHT, p.width(), sound + (l + 1) * LANE_HEIGHT, LANE);
  }
  // The floor of one second avoids dividing by zero for an empty hunt.
  const double length = std::max(1.0, contents_.length);
  for (size_t i = 0; i < contents_.events.size(); ++i) {
    const auto& e = contents_.events[i];
    const int lane = static_cast<int>(std::find(lanes_.begin(), lanes_.end(), e.tool) - lanes_.begin());
    // Marks are 3 pixels wide, hence the - 3: an event at the very end still fits. At 50 s of a
    // 200 s hunt the mark starts a quarter of the way along TIMELINE_WIDTH - 3.
    const int x = std::clamp(static_cast<int>(e.t / length * (TIMELINE_WIDTH - 3)), 0, TIMELINE_WIDTH - 3);
    const bool star = starred_.count(i) > 0;
    const int top = sound + lane * LANE_HEIGHT;
    // A starred mark is inset by 1 pixel instead of 4, so it stands taller as well as differing in
    // colour.
    Fill(p, x, top + (star ? 1 : 4), x + 3, top + LANE_HEIGHT - (star ? 1 : 4), star ? STAR : MARK);
  }
  p.MarkChanged();
  timeline->SetPixels(pixels_);
}

// Rebuilds the whole list on every change of stars or filter, instead of updating single rows.
void HuntReview::BuildRows() {
  for (auto& row : rows_) {
    if (row) row->Destroy();
  }
  rows_.clear();
  if (filterLabel) filterLabel->SetText(starredOnly ? "Starred only" : "All marks");
  if (!content || !markTemplate) return;
  float y = 0;
  // i is the event's index, not the row's. The star button captures it, so it still toggles the
  // right event when the filter hides earlier ones.
  for (size_t i = 0; i < contents_.events.size() && rows_.size() < MAX_ROWS; ++i) {
    if (starredOnly && !starred_.count(i)) continue;
    const JournalEvent& e = contents_.events[i];
    SceneObject* row = markTemplate.Instantiate(content.get());
    if (!row) break;
    rows_.push_back(row);
    // Rows go downwards as negative y. With a markHeight of 40 the third row sits at -80 and the
    // content ends up 120 high.
    if (auto* rect = row->GetComponent<LayoutRect>()) rect->position.y = -y;
    y += markHeight;
    if (TextLabel* t = LabelOf(row, "Time")) t->SetText(SessionText::Clock(e.t));
    if (TextLabel* w = LabelOf(row, "What")) {
      w->SetText("<b>" + SessionText::ToolName(e.tool) + "</b>  " + SessionText::Describe(e));
    }
    if (TextLabel* s = LabelOf(row, "Star/Label")) s->SetText(starred_.count(i) ? "\xE2\x98\x85" : "\xE2\x98\x86");
    if (auto* button = row->GetComponent<Button>()) {
      button->onClick.AddListener(this, [this, t = e.t] { PlayFrom(t); });
    }
    if (SceneObject* star = row->FindChild("Star")) {
      if (auto* button = star->GetComponent<Button>()) {
        button->onClick.AddListener(this, [this, i] { ToggleStar(static_cast<int>(i)); });
      }
    }
  }
  if (auto* rect = content->GetComponent<LayoutRect>()) rect->size.y = y;
  if (info && contents_.events.size() > MAX_ROWS && !starredOnly) {
    Say("The first " + std::to_string(MAX_ROWS) + " marks are listed; the timeline shows them all.");
  }
}

// The time shown is where playback last started, not the moving position, so calls are needed only
// when the state, speed, direction or start changes.
void HuntReview::ShowPlayState() {
  if (!playState) return;
  char speedText[16];
  std::snprintf(speedText, sizeof speedText, "%gx", static_cast<double>(speed));
  const bool playing = player && player->IsPlaying();
  playState->SetText(std::string(playing ? "Playing " : "Stopped ") + speedText +
                     (reversed ? " reversed" : " forward") + " from " +
                     SessionText::Clock(playingFrom));
}

// Gives the player one clip made of the chunk and its neighbours, so playback in either direction
// has sound beyond the chunk's edge. Chunks already decoded are reused: moving from centre 4 to 5
// keeps 4 and 5 and decodes just 6. Callers must have checked that player is set and chunks_ is
// not empty.
bool HuntReview::LoadWindow(int chunk) {
  const int first = std::max(0, chunk - 1);
  const int last = std::min(static_cast<int>(chunks_.size()) - 1, chunk + 1);
  if (chunk == clipCentre_) return true;
  std::map<int, std::vector<std::vector<float>>> window;
  for (int c = first; c <= last; ++c) {
    if (auto kept = decoded_.find(c); kept != decoded_.end()) {
      window[c] = std::move(kept->second);
      continue;
    }
    auto decoded = AudioDecoder::DecodeFile(chunks_[c], Mixer::SAMPLE_RATE);
    if (!decoded.ok()) {
      Log::Error("Review: " + decoded.message());
      Say("Part of the sound could not be read.");
      return false;
    }
    // Mono sound is doubled, because the joining below reads two channels.
    if (decoded->size() == 1) decoded->push_back((*decoded)[0]);
    window[c] = std::move(*decoded);
  }
  decoded_ = std::move(window);
  std::vector<std::vector<float>> planar(2);
  for (int c = first; c <= last; ++c) {
    // A chunk is CHUNK_SECONDS long but the last; pad or cut so the times line up.
    const size_t frames = c < last ? static_cast<size_t>(CHUNK_SECONDS * Mixer::SAMPLE_RATE)
                                   : decoded_[c][0].size();
    // A chunk 100 frames short gets 100 zeros after it; one that is too long is cut at frames. The
    // window's last chunk keeps its own length, as nothing after it could slip in time.
    for (size_t ch = 0; ch < 2; ++ch) {
      const auto& in = decoded_[c][ch];
      const size_t n = std::min(frames, in.size());
      planar[ch].insert(planar[ch].end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
      planar[ch].resize(planar[ch].size() + (frames - n), 0.0f);
    }
  }
  auto clip = AudioClip::FromPlanar("HuntReview", std::move(planar), Mixer::SAMPLE_RATE);
  if (!clip.ok()) {
    Say("Part of the sound could not be read.");
    return false;
  }
  player->SetClip(*clip);
  clipFirstChunk_ = first;
  clipCentre_ = chunk;
  // Session time at which the clip begins: session time minus clipStart_ is the position in the
  // clip. For chunk 5 the clip starts with chunk 4; for chunk 0 it starts at 0.
  clipStart_ = first * CHUNK_SECONDS;
  return true;
}

void HuntReview::PlayFrom(double seconds) {
  if (!Runtime::Get().services().Find<HuntSession>().get() || sessionId.empty() || !player) return;
  playingFrom = std::clamp(seconds, 0.0, contents_.length);
  if (chunks_.empty()) {
    Say("This hunt has no sound.");
    return;
  }
  // At the very end the division can give one past the last chunk: in a hunt exactly three chunks
  // long it gives 3, which is brought back to 2.
  const int chunk = std::min(static_cast<int>(playingFrom / CHUNK_SECONDS),
                             static_cast<int>(chunks_.size()) - 1);
  if (!LoadWindow(chunk)) return;
  player->Stop();
  player->SetLoop(false);
  // A negative pitch makes the player run backwards.
  player->SetPitch(reversed ? -speed : speed);
  player->SetPosition(playingFrom - clipStart_);
  player->Play();
  Say("");
  ShowPlayState();
}

void HuntReview::PlayFromTimeline() {
  if (!timeline) return;
  const Button* button = timeline->object()->GetComponent<Button>();
  if (!button) return;
  // The click's x is used as a fraction of the timeline's width: 0.25 on a 600 s hunt plays from
  // 150 s.
  PlayFrom(std::clamp(static_cast<double>(button->clickedAt().x), 0.0, 1.0) * contents_.length);
}

// The future of std::async would block in its own destructor anyway; cancelling first keeps that
// wait short.
HuntReview::~HuntReview() { DropOverview(); }

// The flag must be raised before the wait, or the wait would last until both tracks are fully
// computed. Does nothing harmful when no task is pending, so Open and the destructor call it
// unconditionally.
void HuntReview::DropOverview() {
  if (cancel_) cancel_->store(true);
  if (pending_.valid()) pending_.wait();  // ends within a chunk's decoding
  pending_ = {};
  cancel_.reset();
  overviewReady = false;
}

void HuntReview::OnEachFrame() {
  // A wait of zero only asks whether the task is done, so the frame is never held up. get() then
  // empties the future, so this runs once for each Open.
  if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    Overviews done = pending_.get();
    mixOverview_ = std::move(done.mix);
    micOverview_ = std::move(done.mic);
    cancel_.reset();
    overviewReady = true;
    DrawTimeline();
  }
  if (!player || clipFirstChunk_ < 0 || !player->IsPlaying()) return;
  // Taken before LoadWindow, which replaces the clip and clipStart_. When the window moves on by
  // one chunk, clipStart_ grows by CHUNK_SECONDS and the position set below shrinks by as much, so
  // the sound goes on at the same session time.
  const double at = clipStart_ + player->Position();
  const int chunk = std::min(static_cast<int>(at / CHUNK_SECONDS), static_cast<int>(chunks_.size()) - 1);
  if (chunk == clipCentre_) return;  // the window is kept round the chunk playing
  if (!LoadWindow(chunk)) {
    player->Stop();
    return;
  }
  player->SetPosition(at - clipStart_);
  player->Play();
}

// Starts again from playingFrom, the last chosen start, not from where the sound is now;
// PlayReversed does the same.
void HuntReview::PlayForward() {
  reversed = false;
  PlayFrom(playingFrom);
}

void HuntReview::PlayReversed() {
  reversed = true;
  PlayFrom(playingFrom);
}

void HuntReview::SetSpeed(float s) {
  // Exact comparison works because all three speeds are represented exactly as floats. Other
  // values leave the speed as it was.
  if (s != 0.5f && s != 1.0f && s != 2.0f) return;
  speed = s;
  // Sound that is playing changes pace in place, without a restart; otherwise the next PlayFrom
  // applies the speed.
  if (player && player->IsPlaying()) {
    player->SetPitch(reversed ? -speed : speed);
  }
  ShowPlayState();
}

// playingFrom is left as it is, so PlayForward or PlayReversed can start from the same place
// again.
void HuntReview::StopPlayback() {
  if (player) player->Stop();
  ShowPlayState();
}

void HuntReview::ToggleStar(int index) {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  if (!hunts || sessionId.empty() || index < 0 ||
      static_cast<size_t>(index) >= contents_.events.size()) {
    return;
  }
  const size_t i = static_cast<size_t>(index);
  // erase returns 0 when the event had no star, and only then is one added.
  if (!starred_.erase(i)) starred_.insert(i);
  if (RecordStatus st = SessionStars::Write(hunts->store().SessionFolder(sessionId), starred_)) {
    Say(st->message + ".");
  }
  DrawTimeline();
  BuildRows();
}

// Only the rows depend on the filter; the timeline shows all marks either way, so it is not
// redrawn.
void HuntReview::ToggleStarredOnly() {
  starredOnly = !starredOnly;
  BuildRows();
}

void HuntReview::Export() { ExportAs(false); }

void HuntReview::ExportZip() { ExportAs(true); }

void HuntReview::ExportAs(bool zip) {
  if (!Runtime::Get().services().Find<HuntSession>().get() || sessionId.empty()) return;
  const std::string name = exportName ? exportName->text() : std::string();
  if (!SessionExport::IsValidFolderName(name)) {
    Say(std::string(SessionExport::NAME_REFUSED) + ".");
    return;
  }
  // One chooser at a time: a second export is refused until the first has been answered.
  if (chooser_.asking()) {
    Say("Choose where to put the export in the file chooser first.");
    return;
  }
  // The id and name are copied now, so the export is of the hunt and name that were current when
  // it was asked for, even if another hunt is opened before the choice is made.
  auto done = [this, id = sessionId, name, zip](FileChoice choice) {
    FinishExport(id, name, zip, choice);
  };
  if (zip) {
    chooser_.ChooseSaveFile("Export the hunt as a zip", name + ".zip", std::move(done));
  } else {
    chooser_.ChooseFolder("Choose the folder to export the hunt into", std::move(done));
  }
}

// Runs once the chooser has answered. Cancelling writes nothing, a chosen path is used as given,
// and any other outcome falls back to the session's own exports folder.
void HuntReview::FinishExport(const std::string& id, const std::string& name, bool zip,
                              const FileChoice& choice) {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  if (!hunts) return;
  using Outcome = FileChoice::Outcome;
  if (choice.outcome == Outcome::Cancelled) {
    Say("Nothing was exported.");
    return;
  }
  // For a zip the user may have typed another file name in the chooser, so the message quotes that
  // one: offered attic.zip and saved as cellar.zip, it says cellar.zip.
  const std::string quoted = "\xE2\x80\x9C" + (zip && choice.outcome == Outcome::Chosen
                                                    ? choice.path.filename().string()
                                                    : name + (zip ? ".zip" : "")) +
                             "\xE2\x80\x9D";
  std::filesystem::path made;
  RecordStatus st;
  if (choice.outcome == Outcome::Chosen) {
    st = zip ? SessionExport::ExportZipAs(hunts->store(), id, choice.path, name)
             : SessionExport::Export(hunts->store(), id, choice.path, name, &made);
  } else {
    // Both functions take the same parameters, so a pointer picks one and the call is written
    // once.
    st = (zip ? &SessionExport::ExportZip : &SessionExport::Export)(
        hunts->store(), id, hunts->exportsFolder(), name, &made);
  }
  if (st) {
    Say(st->message + ".");
  } else if (choice.outcome == Outcome::Chosen) {
    Say("Exported " + quoted + " to the folder you chose.");
  } else {
    Say(zip ? "Exported to " + quoted + " in your hunt exports."
            : "Exported to the folder " + quoted + " in your hunt exports.");
  }
}

// The story's title and body are filled in before its screen is switched, and a missing field does
// not keep the screen from opening.
void HuntReview::Share() {
  if (sessionId.empty()) return;
  if (storyTitle) (void)storyTitle->SetText("Hunt: " + contents_.header.name);
  if (storyBody) (void)storyBody->SetText(SessionText::StoryBody(contents_, starred_));
  if (UIManager* ui = UIManager::instance(); ui && storyScreen) ui->ToggleScreen(storyScreen);
}

}  // namespace gh
