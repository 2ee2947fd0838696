#pragma once
// Splitting a page-by-page PDFium task across helper processes: with a page
// queue (page_queue.h) each helper takes the next page as it finishes one;
// without, shard s of K takes pages s, s + K, s + 2K, ... Either way every
// helper moves through the document at about the same pace and finished
// pages arrive roughly in order.
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace velk {

class FrameWriter;
class PdfiumDoc;

// Helpers used for `pages` pages with at most `max_shards`: a few pages each
// at least, so a short document is not spread over processes for nothing.
int shard_count(int pages, int max_shards);

struct Shard {
  int index = 0;
  int max = 1;
  // The page queue's descriptor; -1: every max-th page from index.
  int queue_fd = -1;
};

// Opens `pdf`, sends its page count, lets `check_count` refuse it, then calls
// `body` for each page of the shard (or taken from the queue) in order, sending a page-done frame after
// each. The document is reopened every `reopen_every` pages: PDFium keeps the data of
// every object it has parsed until the document closes, which for a
// document of large pictures would grow to the size of the file.
Status for_each_shard_page(const std::filesystem::path& pdf, Shard shard, FrameWriter& out,
                           const std::function<Status(int count)>& check_count,
                           const std::function<Status(PdfiumDoc& doc, int index, int count)>& body,
                           int reopen_every = 2);

}  // namespace velk
