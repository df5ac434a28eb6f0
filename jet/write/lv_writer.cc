#include "jet/write/lv_writer.h"

#include <algorithm>

#include "jet/format/data_page.h"
#include "jet/format/long_value.h"

namespace jet {

LvWriter::LvWriter(const Format& f, PageFile* out) : f_(&f), out_(out), page_(f, kLvalOwner) {}

Status LvWriter::Write(const std::vector<uint8_t>& value, uint8_t* kind, RowPointer* first) {
  const size_t max_row = DataPageBuilder::MaxRow(*f_) - 4;
  if (value.size() <= max_row) {
    if (!open_ || !page_.Fits(value.size())) JET_RETURN_IF_ERROR(NewPage());
    *kind = kLvSingle;
    *first = {page_no_, page_.Add(value.data(), value.size())};
    return Status::OK();
  }
  *kind = kLvChain;
  // Use the rest of the current page for the first piece when it is worth it.
  if (!open_ || page_.free_space() < 2 + 4 + 256 || !page_.Fits(4 + 256))
    JET_RETURN_IF_ERROR(NewPage());
  size_t done = 0;
  bool first_piece = true;
  std::vector<uint8_t> piece;
  while (done < value.size()) {
    // 4 bytes go to the link before each piece. A page kept from earlier values has at least 262
    // bytes free, so the subtraction cannot wrap there.
    size_t room = page_.free_space() - 2 - 4;
    size_t n = std::min(room, value.size() - done);
    bool last = done + n == value.size();
    RowPointer next;
    uint32_t next_page = 0;
    if (!last) {
      // The link is stored in this piece, so its target page is allocated first; the next piece is
      // that page's first row, hence row 0.
      next_page = out_->Allocate();
      next = {next_page, 0};
    }
    piece.resize(4 + n);
    PutLE32(piece.data(), last ? 0 : next.ToLE());
    std::copy_n(value.begin() + done, n, piece.begin() + 4);
    uint8_t row = page_.Add(piece.data(), piece.size());
    if (first_piece) *first = {page_no_, row};
    first_piece = false;
    done += n;
    if (!last) JET_RETURN_IF_ERROR(StartPage(next_page));
  }
  return Status::OK();
}

Status LvWriter::StartPage(uint32_t n) {
  // The old page must be written before Reset reuses its buffer.
  JET_RETURN_IF_ERROR(Flush());
  page_.Reset(kLvalOwner);
  page_no_ = n;
  open_ = true;
  pages_.push_back(n);
  return Status::OK();
}

Status LvWriter::Flush() {
  if (!open_) return Status::OK();
  if (page_.free_space() >= 500) free_pages_.push_back(page_no_);
  open_ = false;
  return page_.WriteTo(out_, page_no_);
}

}  // namespace jet
