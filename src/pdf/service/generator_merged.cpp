// The merged document of a batch: every record's pages drawn by the batch
// workers at once, then written into one document in record order. Fonts
// are subset once for the whole file and no file is written, read and
// merged per record.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/staging_files.h"
#include "base/utf8.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/text.h"
#include "exportjob/render_options.h"
#include "pdf/output/producer.h"
#include "pdf/service/generator.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

constexpr std::string_view kMergedCreator = "Folivant";

PageRenderOptions mergedPageOptions() { return {.SkipFormFields = true, .DrawGuides = false, .Strict = true}; }

// Whether a page of the template needs a stage that works on one record's
// own document (form fields, annotations, links and destinations, blend
// compositing).
bool needsOwnDocument(const tmpl::Template& t) {
  for (const models::Page& page : t.Pages) {
    if (pageUsesBlendModes(page)) return true;
    for (const models::Element& e : page.Elements) {
      if (isFormElement(e) || !e.AnnotationType.empty() || !base::TrimSpace(e.LinkTarget).empty()) return true;
    }
  }
  return false;
}

// Finds whether drawing a canvas into a document would number glyphs the
// document's codes do not hold, as the text of a page drafted apart does.
class glyphProbe final : public canvas::Renderer {
 public:
  glyphProbe(const canvas::pdfwriter::GlyphCodes* codes, double width, double height)
      : codes_(codes), width_(width), height_(height) {}

  bool found() const { return found_; }

  void RenderImage(const canvas::Image&, const canvas::Matrix&) override {}
  void RenderPath(const canvas::Path&, const canvas::Style&, const canvas::Matrix&) override {}
  void RenderText(const std::shared_ptr<const canvas::Text>& text, const canvas::Matrix& m) override {
    if (found_) return;
    text->WalkSpans([&](double x, double y, const canvas::TextSpan& span) {
      if (found_) return;
      if (!span.IsText()) {
        for (const canvas::TextSpanObject& obj : span.Objects) {
          if (obj.Canvas && span.Face) obj.Canvas->RenderViewTo(*this, m.Mul(obj.View(*span.Face, x, y)));
        }
        return;
      }
      if (!span.Face || !span.Face->Font) return;
      const canvas::FontSubsetter* sub = codes_ != nullptr ? codes_->Of(span.Face->Font.get()) : nullptr;
      for (const canvas::text::Glyph& g : span.Glyphs) {
        if (sub == nullptr ? g.ID != 0 : sub->Find(g.ID) < 0) {
          found_ = true;
          return;
        }
      }
    });
  }
  std::pair<double, double> Size() const override { return {width_, height_}; }
  // Groups are drawn into the page as they are there.
  canvas::GroupMode BeginGroup(double, const canvas::Rect&) override { return canvas::GroupMode::Composite; }

 private:
  const canvas::pdfwriter::GlyphCodes* codes_;
  const double width_, height_;
  bool found_ = false;
};

// Whether any of pages uses glyphs that codes (null: none given) lack. A
// standard font's text needs no codes but is counted as needing them: at
// worst such a page waits for its turn to be built.
bool needsNewGlyphs(const std::vector<std::unique_ptr<canvas::Canvas>>& pages,
                    const canvas::pdfwriter::GlyphCodes* codes) {
  for (const auto& c : pages) {
    const auto [width, height] = c->Size();
    glyphProbe probe(codes, width, height);
    c->RenderTo(probe);
    if (probe.found()) return true;
  }
  return false;
}

class mergedDocument final : public batchexport::MergedPDF {
 public:
  mergedDocument(const GeneratorParts& parts, const tmpl::Template& t, std::filesystem::path output,
                 std::size_t count, double width, double height)
      : parts_(parts),
        renderer_(parts.BaseRenderer.forTemplate(t)),
        t_(t),
        output_(std::move(output)),
        staging_(output_.parent_path()),
        count_(count),
        width_(width),
        height_(height) {}

  // The staged file and the writer on it, with the Producer entry in the
  // writer's information dictionary. False when the file cannot be made.
  bool open() {
    auto f = staging_.create(kRenderStagingPattern);
    if (!f) return false;
    file_ = std::move(*f);
    sink_.emplace(file_.fd);
    pdf_ = canvas::pdfwriter::New(*sink_, nullptr, width_, height_);
    pdf_->SetInfo("", "", "", "", kMergedCreator);
    pdf_->SetProducer(producerMetadata());
    pdf_->SetImageStreams(&images_);
    return true;
  }

  ~mergedDocument() override {
    pdf_.reset();
    if (file_.fd >= 0) ::close(file_.fd);
  }

  base::Status AddRecord(std::size_t index, const base::Record& record) override {
    if (index >= count_) return base::Errorf("record index %d out of range", static_cast<int64_t>(index));
    const std::thread::id me = std::this_thread::get_id();
    std::vector<Drawn> spent;
    {
      // A worker far ahead of the lowest record still drawing waits, which
      // bounds the pages held for writing. The lowest one never waits.
      std::unique_lock lock(mu_);
      room_.wait(lock, [&] { return index < next_ + kRecordsAhead; });
      takeSpent(me, spent);
    }
    // Pages this thread drew and another wrote are freed here, by the
    // thread whose allocator arena holds them: freeing into another
    // thread's arena takes that arena's lock, which the workers would
    // otherwise contend for on every page.
    spent.clear();
    // Drawing needs nothing shared but the template and the fonts: it runs
    // on the caller's thread beside the other workers.
    Drawn drawn;
    drawn.drawer = me;
    drawn.status = base::Guard(kLabelPDFGeneration, [&]() -> base::Status {
      // Records of one template draw pages of about as many layers: each
      // page's lists start with the room this thread's last page of the same
      // place took, so they are not grown, moving every layer, as it draws.
      thread_local std::vector<size_t> room;
      for (int i = 0; i < static_cast<int>(t_.PageCount()); ++i) {
        auto c = std::make_unique<canvas::Canvas>(width_, height_);
        const auto at = static_cast<size_t>(i);
        if (at < room.size()) c->ReserveLayers(room[at]);
        canvas::Context dc(*c);
        if (base::Status st = drawTemplatePage(renderer_, dc, t_, i, &record, mergedPageOptions()); !st) {
          return base::Unexpected(base::Errorf("failed to render page %d: %w", i, st.error()));
        }
        if (at < kRoomPages) {
          if (room.size() <= at) room.resize(at + 1, 0);
          room[at] = std::min(c->MostLayers(), kMostRoom);
        }
        drawn.pages.push_back(std::move(c));
      }
      // The pages' content streams and images are built and deflated here,
      // beside the other workers, with the glyph codes the document has
      // given so far; the one thread that writes the pages in order only
      // numbers their objects.
      std::shared_ptr<const canvas::pdfwriter::GlyphCodes> codes;
      bool ahead = false;  // of the lowest record not yet written
      {
        std::lock_guard lock(mu_);
        codes = codes_;
        ahead = index > next_;
      }
      // Pages needing glyphs the document has not numbered yet are built
      // once every lower record is written, when the codes they give those
      // glyphs are final: built earlier, they would be refused whenever a
      // lower record numbered glyphs first, and drawn again by the writing
      // thread. Only the building waits, not the drawing.
      if (ahead && needsNewGlyphs(drawn.pages, codes.get())) {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return index <= next_; });
        codes = codes_;
      }
      // The first images a batch prepares are prepared by one worker alone,
      // so the others find the streams of an image every record repeats
      // (a logo) instead of each deflating it too.
      bool prepared = false;
      std::call_once(firstImages_, [&] {
        for (const auto& c : drawn.pages) images_.Prepare(*c);
        prepared = true;
      });
      for (const auto& c : drawn.pages) {
        if (!prepared) images_.Prepare(*c);
        drawn.prepared.push_back(
            canvas::pdfwriter::PreparePage(*c, codes, canvas::pdfwriter::DefaultOptions(), &images_));
      }
      return base::Ok();
    });

    std::unique_lock lock(mu_);
    // Settled already (added or skipped before): a caller's mistake that
    // must not hang the batch or write pages out of order.
    if (index < next_ || slot(index).settled || slot(index).ready) {
      forget(drawn);
      return base::Unexpected(base::Errorf("record index %d added twice", static_cast<int64_t>(index)));
    }
    const base::Status own = drawn.status;
    if (own && failed_) {
      forget(drawn);
      slot(index).settled = true;
      // What writing others' pages meets is kept in failed_ for Finish.
      (void)drainLocked(lock);
      return base::Unexpected(*failed_);
    }
    // The pages wait here for every lower record; whichever call settles the
    // last of those writes them, so no worker idles waiting for its turn.
    slot(index).ready = std::move(drawn);
    const base::Status wrote = drainLocked(lock, index);
    return own ? wrote : own;
  }

  void Skip(std::size_t index) override {
    std::unique_lock lock(mu_);
    if (index >= count_ || index < next_ || slot(index).ready) return;
    slot(index).settled = true;
    // What writing others' pages meets is kept in failed_ for Finish.
    (void)drainLocked(lock);
  }

  base::Status Finish() override {
    std::lock_guard lock(mu_);
    if (failed_) return base::Unexpected(*failed_);
    if ((count_ != batchexport::kUnknownRecordCount && next_ < count_) || !window_.empty()) {
      return base::Unexpected(base::Errorf("record %d was neither added nor skipped", static_cast<int64_t>(next_)));
    }
    if (written_ == 0) return base::Unexpected(base::Error("no pages to write"));
    base::Status closed = pdf_->Close();
    pdf_.reset();
    const int rc = ::close(file_.fd);
    const int err = errno;
    file_.fd = -1;
    if (!closed) return closed;
    if (rc != 0) return base::Unexpected(base::PathError("close", file_.path, err));
    FV_TRY(publish(file_.path));
    staging_.keep(file_.path);
    return base::Ok();
  }

 private:
  // Makes the finished file at `path` the output, readable by all.
  base::Status publish(const std::filesystem::path& path) const {
    if (::chmod(path.c_str(), 0644) != 0) return base::Unexpected(base::PathError("chmod", path, errno));
    return base::PublishStaged(path, output_);
  }

  // How far past the lowest unsettled record a worker may draw.
  static constexpr std::size_t kRecordsAhead = 64;
  // The pages of a record whose layer counts a thread keeps, and the most
  // room a page's lists are given from them.
  static constexpr std::size_t kRoomPages = 16;
  static constexpr std::size_t kMostRoom = 4096;

  struct Drawn {
    std::thread::id drawer;  // the thread that drew the pages, which frees them
    base::Status status;
    std::vector<std::unique_ptr<canvas::Canvas>> pages;
    std::vector<canvas::pdfwriter::PreparedPage> prepared;  // one per page
  };
  struct Slot {
    bool settled = false;        // written, failed or skipped
    std::optional<Drawn> ready;  // drawn, not yet written
  };

  // The window's slot of record `index` (at least next_), made on demand.
  Slot& slot(std::size_t index) {
    const std::size_t k = index - next_;
    while (window_.size() <= k) window_.emplace_back();
    return window_[k];
  }

  // Moves the written records that `drawer` drew from spent_ to `out`.
  void takeSpent(std::thread::id drawer, std::vector<Drawn>& out) {
    auto mine = std::stable_partition(spent_.begin(), spent_.end(),
                                      [&](const Drawn& d) { return d.drawer != drawer; });
    std::move(mine, spent_.end(), std::back_inserter(out));
    spent_.erase(mine, spent_.end());
  }

  // The placed pages the document has written, each to go back to the
  // thread that drafted it. Called by the writing call only.
  std::vector<Drawn> writtenPages() {
    std::vector<Drawn> out;
    for (canvas::pdfwriter::PreparedPage& page : pdf_->TakeWrittenPages()) {
      Drawn d;
      d.drawer = placedBy_.front();
      placedBy_.pop_front();
      d.prepared.push_back(std::move(page));
      out.push_back(std::move(d));
    }
    return out;
  }

  void forget(const Drawn& d) {
    for (const auto& c : d.pages) images_.Forget(*c);
  }

  // Writes every record that is next in order and drawn, unless another
  // call is doing so already (it will find what was left here). The lock
  // is let go while pages are written, so other workers can leave theirs.
  // Answers the outcome of writing record `own` when this call wrote it.
  base::Status drainLocked(std::unique_lock<std::mutex>& lock, std::size_t own = SIZE_MAX) {
    base::Status result = base::Ok();
    if (writing_) return result;
    writing_ = true;
    while (!window_.empty() && (window_.front().settled || window_.front().ready)) {
      const std::size_t index = next_;
      if (window_.front().settled) {
        window_.pop_front();
        ++next_;
        continue;
      }
      Drawn d = std::move(*window_.front().ready);
      window_.front().ready.reset();
      base::Status st = d.status;
      if (st && failed_) st = base::Unexpected(*failed_);
      if (st) {
        lock.unlock();
        st = base::Guard(kLabelPDFGeneration, [&]() -> base::Status {
          for (size_t p = 0; p < d.pages.size(); ++p) {
            if (written_ > 0) pdf_->NewPage(width_, height_);
            // One outline item per record, as the merge of per-record files
            // gives (titled with the part's name there).
            if (p == 0) pdf_->AddOutline(base::Sprintf("%08d.pdf", static_cast<int64_t>(index)), 0, 0);
            // A page whose new glyphs were numbered before another record
            // gave codes of its own is drawn here instead.
            if (pdf_->SetPage(d.prepared[p])) {
              placedBy_.push_back(d.drawer);
            } else {
              d.pages[p]->RenderTo(*pdf_);
            }
            ++written_;
          }
          return base::Ok();
        });
        forget(d);
        auto codes = pdf_->GlyphCodesNow();
        std::vector<Drawn> back = writtenPages();
        lock.lock();
        std::move(back.begin(), back.end(), std::back_inserter(spent_));
        codes_ = std::move(codes);
        // A page may be half written: the document cannot be finished.
        if (!st) failed_ = st.error();
      } else {
        forget(d);
      }
      if (index == own) result = st;
      spent_.push_back(std::move(d));
      window_.pop_front();
      ++next_;
      room_.notify_all();
    }
    writing_ = false;
    return result;
  }

  const GeneratorParts parts_;
  // One renderer for the whole document, shared read-only by the workers.
  const Renderer renderer_;
  const tmpl::Template& t_;
  const std::filesystem::path output_;
  base::StagingFiles staging_;  // the one file the document is written into
  base::CreatedFile file_;
  std::optional<canvas::pdfwriter::FdOutput> sink_;
  canvas::pdfwriter::ImageStreams images_;
  std::unique_ptr<canvas::pdfwriter::PDF> pdf_;

  std::once_flag firstImages_;
  std::mutex mu_;
  std::condition_variable room_;
  // The records from next_ on that were added or skipped out of order: a
  // window that moves with next_, so a batch of any length (or of a count
  // known only at its end) holds only the records ahead of the writing.
  std::deque<Slot> window_;                 // window_[k] is record next_ + k; guarded by mu_
  const std::size_t count_;                 // records in all, or kUnknownRecordCount
  std::vector<Drawn> spent_;                // written, to be freed by their drawers; guarded by mu_
  std::size_t next_ = 0;                    // lowest index not settled; guarded by mu_
  bool writing_ = false;                    // a call is writing pages; guarded by mu_
  // Touched only by the call that set writing_: the document, its count and
  // the drafters of the placed pages not yet written, in order.
  int64_t written_ = 0;
  std::deque<std::thread::id> placedBy_;
  std::optional<base::Error> failed_;  // guarded by mu_
  // The glyph codes the document had given after the last record written.
  std::shared_ptr<const canvas::pdfwriter::GlyphCodes> codes_;  // guarded by mu_
  const double width_, height_;
};

}  // namespace

std::unique_ptr<batchexport::MergedPDF> PipelineGenerator::BeginMergedPDF(const std::filesystem::path& output,
                                                                          const tmpl::Template& tin, std::size_t count,
                                                                          const exportjob::RenderOptions& options) {
  // Anything this path cannot do exactly as the per-record path does goes
  // that way instead, which also reports the template's errors per record.
  auto t = preparedTemplate(&tin);
  if (!t || count == 0 || options.Optimize || options.ColorMode == "cmyk" || needsOwnDocument(**t)) return nullptr;
  if (!parts.Fonts.ValidateExportFonts(**t)) return nullptr;
  const auto [width, height] = (*t)->Settings.GetDimensions();
  auto doc = std::make_unique<mergedDocument>(parts, **t, output, count, width, height);
  if (!doc->open()) return nullptr;
  return doc;
}

}  // namespace folivant::pdf
