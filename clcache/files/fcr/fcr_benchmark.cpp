// FcrLoad's re-read of an unchanged record against its floor (a 512-byte memcmp plus
// one in-process file information call), and PageInflate of 4 KB record pages against
// zlib's uncompress of the same deflate streams (which checks their Adler-32 as ours
// checks the CRC-32).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "clcache/files/fcr/fcr_load.h"
#include "clcache/files/fcr/page_inflate.h"
#include "clcache/server/compressed_page.h"
#include "clcache/server/page_service_port.h"
#include "clcache/support/paired_timing.h"
#include "platform/vcde/projector/testing/file_builder.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using namespace clcache;

void FcrReloadUnchanged(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  const std::string path = root.path() + "/bench.dat";
  vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
      16, 4096, {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)}}, {false});
  spec.version = 0x90;
  vcde::store::RecordFile::create(path, spec, vcde::store::CreateMode::kOverwrite);
  std::unique_ptr<vcde::store::RecordFile> file;
  vcde::store::RecordFile::open(path, &file);
  vcde::projector::PageService service(*file, 1);
  server::PageServicePort port;
  port.serve(1, &service);
  VcdeOpenFile open;
  VcdePageMap map;
  fcr::FcrLoadContext context;
  context.port = &port;
  context.fileId = 1;
  context.file = &open;
  context.map = &map;
  fcr::FcrLoad(context, true);
  const std::vector<uint8_t> kept = open.fcr;
  vq::benchmarking::timePair(
      state, 100, 1, [&] { benchmark::DoNotOptimize(fcr::FcrLoad(context, true)); },
      [&] {
        server::FileInformation info;
        port.fileInformation(0, 1, &info);
        benchmark::DoNotOptimize(std::memcmp(info.fcr.data(), kept.data(), 512));
      });
}
BENCHMARK(FcrReloadUnchanged);

void InflateRecordPages(benchmark::State& state) {
  vcde::projector::testing::FileBuilder builder;
  builder.version(0x95).pageSize(4096).recordLength(40).key(0, {{1, 4, 0x0100, 1, 0}});
  for (uint32_t id = 1; id <= 400; ++id) {
    std::vector<uint8_t> r(40, uint8_t('a' + id % 26));
    std::memcpy(r.data(), &id, 4);
    builder.record(id - 1, r);
  }
  const auto pages = builder.render().rendering.pages;
  // Each page's image as a server sends it, and the same deflate stream in zlib's own
  // wrapping (header 78 01, Adler-32 trailer) for uncompress.
  std::vector<std::vector<uint8_t>> images, streams;
  for (size_t p = 1; p < pages.size(); ++p) {
    std::vector<uint8_t> image;
    if (!server::CompressPageImage(pages[p], &image)) continue;
    std::vector<uint8_t> wrapped = {0x78, 0x01};
    wrapped.insert(wrapped.end(), image.begin() + server::kCompressedPageHead, image.end());
    const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), pages[p].data(), uInt(pages[p].size())));
    for (int shift = 24; shift >= 0; shift -= 8) wrapped.push_back(uint8_t(adler >> shift));
    images.push_back(image);
    streams.push_back(wrapped);
  }
  compressor::CodecDecompressor codec;
  std::vector<uint8_t> buffer, out(4096), work;
  fcr::InflateSite site{&codec, &buffer, nullptr};
  size_t i = 0, j = 0;
  vq::benchmarking::timePair(
      state, 100, 1,
      [&] {
        work = images[i++ % images.size()];
        benchmark::DoNotOptimize(fcr::PageInflate(site, 0x950, 4096, work));
      },
      [&] {
        const std::vector<uint8_t>& s = streams[j++ % streams.size()];
        work = images[(j - 1) % images.size()];  // the same copy of the image as ours makes
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &length, s.data(), uLong(s.size())));
        benchmark::DoNotOptimize(out.data());
      });
}
BENCHMARK(InflateRecordPages);

}  // namespace
