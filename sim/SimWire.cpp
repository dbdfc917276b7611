#include "SimWire.h"

#include <algorithm>

namespace dravo::sim {

TSimWire::TSimWire(TSimDevice& dev, uint32_t seed) : FDev(dev), FRng(seed) {}

void TSimWire::SyncDevice(double nowMs) {
  const double t = nowMs / 1000.0;
  if (t > FDev.Time()) FDev.Advance(t - FDev.Time());
}

// Plug events and held responses due by nowMs. Deliveries due before an unplug
// stay queued: they reached the host before the device vanished.
void TSimWire::Events(double nowMs) {
  if (FUnplugAtMs >= 0 && FUnplugAtMs <= nowMs) {
    const double at = FUnplugAtMs;
    if (!FHeld.empty() && FHeldUntilMs <= at) FlushHeld();
    while (!FOut.empty() && FOut.back().dueMs > at) {
      FCount.lost += uint64_t(FOut.back().intactEnds);
      FOut.pop_back();
    }
    FCount.lost += FHeldEnds.size();
    FHeld.clear();
    FHeldEnds.clear();
    FHeldLens.clear();
    FDev.ClearInput();
    FPlugged = false;
    FUnplugAtMs = -1;
  }
  if (FReplugAtMs >= 0 && FReplugAtMs <= nowMs) {
    FPlugged = true;
    FReplugAtMs = -1;
  }
  if (!FHeld.empty() && FHeldUntilMs <= nowMs) FlushHeld();
}

bool TSimWire::HostWrite(const uint8_t* data, size_t n, double nowMs) {
  Events(nowMs);
  SyncDevice(nowMs);
  if (!FPlugged) return false;
  if (FHostLoss && FHostLoss(data, n)) return true;
  const double arrive = std::max(nowMs, FUpFreeMs) + double(n) * kByteMs;
  FUpFreeMs = arrive;
  SyncDevice(arrive);
  for (Bytes& r : FDev.Receive(data, n)) {
    if (FTamper && !FTamper(r)) {
      ++FCount.responses;
      ++FCount.dropped;
      continue;
    }
    Send(std::move(r), arrive + kReplyDelayMs + FExtraDelayMs);
  }
  return true;
}

std::vector<Bytes> TSimWire::TakeDue(double nowMs) {
  Events(nowMs);
  std::vector<Bytes> out;
  while (!FOut.empty() && FOut.front().dueMs <= nowMs) {
    for (const auto& t : FOut.front().touches) {
      if (t->lastTakeMs >= 0) t->maxGapMs = std::max(t->maxGapMs, nowMs - t->lastTakeMs);
      t->lastTakeMs = nowMs;
    }
    for (const auto& t : FOut.front().whole) {
      const bool intact = t->maxGapMs < kTornGapMs;
      ++(intact ? FCount.intact : FCount.torn);
      if (FOnLine) FOnLine(t->bytes, intact);
    }
    out.push_back(std::move(FOut.front().bytes));
    FOut.pop_front();
  }
  SyncDevice(nowMs);
  return out;
}

double TSimWire::NextDueMs() const {
  double next = -1;
  const auto consider = [&next](double t) {
    if (t >= 0 && (next < 0 || t < next)) next = t;
  };
  if (!FOut.empty()) consider(FOut.front().dueMs);
  if (!FHeld.empty()) consider(FHeldUntilMs);
  consider(FUnplugAtMs);
  consider(FReplugAtMs);
  return next;
}

void TSimWire::Unplug(double nowMs) {
  SyncDevice(nowMs);
  DropAll();
  FDev.ClearInput();
  FPlugged = false;
  FUnplugAtMs = FReplugAtMs = -1;
}

void TSimWire::Replug(double nowMs) {
  SyncDevice(nowMs);
  FPlugged = true;
  FUnplugAtMs = FReplugAtMs = -1;
}

void TSimWire::ClearPending() { DropAll(); }

void TSimWire::DropAll() {
  for (const TDelivery& d : FOut) FCount.lost += uint64_t(d.intactEnds);
  FCount.lost += FHeldEnds.size();
  FOut.clear();
  FHeld.clear();
  FHeldEnds.clear();
  FHeldLens.clear();
}

// One response onto the line: faults decide how its bytes reach the host.
void TSimWire::Send(Bytes response, double readyMs) {
  ++FCount.responses;
  const double start = std::max(readyMs, FDownFreeMs);
  if (!FHeld.empty() && FHeldUntilMs < start) FlushHeld();
  if (Roll(FFaults.drop)) {
    ++FCount.dropped;
    return;
  }
  if (start < FSilentUntilMs || Roll(FFaults.silence)) {
    if (start >= FSilentUntilMs) {
      ++FCount.silences;
      FSilentUntilMs = start + kSilenceMs * (1 + Uniform());
    }
    ++FCount.dropped;
    ++FCount.silenced;
    return;
  }
  if (FUnplugAtMs < 0 && FReplugAtMs < 0 && Roll(FFaults.unplug)) {
    ++FCount.unplugs;
    ++FCount.lost;
    FUnplugAtMs = start;
    FReplugAtMs = start + kAutoReplugMs;
    return;
  }

  if (Roll(FFaults.mark55)) Mark55(response);
  // Garbage right after a response cut short could hand it the bytes it lacks, end byte
  // and all, which no host can tell from the meter's own: a cut stands alone on the line.
  const bool afterCut = FCutLen > 0;
  bool cut = false;
  const size_t fullLen = response.size();
  if (Roll(FFaults.cut)) {
    // Anything from the start byte to the last data byte, never the end byte.
    cut = true;
    ++FCount.cut;
    ++FCount.corrupted;
    response.resize(1 + Below(fullLen - 2));
    FCutLen = fullLen;
    FCutKept = response.size();
  } else {
    FCutLen = FCutKept = 0;
  }

  const size_t len = response.size();
  std::vector<TRun> runs{{0.0, std::move(response)}};
  // Makes a run start at byte c of the response (0 < c < len); gives its index.
  const auto boundary = [&runs](size_t c) {
    size_t off = 0, i = 0;
    for (; i < runs.size() && off + runs[i].bytes.size() <= c; ++i) off += runs[i].bytes.size();
    if (off == c) return i;
    Bytes& b = runs[i].bytes;
    TRun tail{0.0, Bytes(b.begin() + long(c - off), b.end())};
    b.resize(c - off);
    runs.insert(runs.begin() + long(i) + 1, std::move(tail));
    return i + 1;
  };
  bool intact = !cut;
  size_t trailing = 0;  // noise after the end byte
  if (len > 1 && Roll(FFaults.split)) {
    ++FCount.split;
    runs[boundary(1 + Below(len - 1))].gapMs += 2.5 + 25.0 * Uniform();
  }
  if (len > 1 && Roll(FFaults.stall)) {
    ++FCount.stalled;
    runs[boundary(1 + Below(len - 1))].gapMs += 20.0 + (kMaxStallMs - 20.0) * Uniform();
  }
  // Header-like noise comes alone, right in front of its response: garbage around it
  // could complete it into a frame no host can tell from the meter's.
  const bool fake = !cut && !afterCut && Roll(FFaults.fakeHeader);
  if (!fake && !cut && !afterCut && Roll(FFaults.noise)) {
    ++FCount.noisy;
    Bytes g = Noise();
    FCount.noiseBytes += g.size();
    switch (Below(3)) {
      case 0:
        runs.front().gapMs = 5.0 * Uniform();
        runs.insert(runs.begin(), TRun{0.0, std::move(g)});
        break;
      case 1:
        trailing += g.size();
        runs.push_back(TRun{5.0 * Uniform(), std::move(g)});
        break;
      default: {
        // Near the end, so that where the host expects the end byte there is
        // garbage that is not one: the frame is surely broken, never misread.
        const size_t c = len - 1 - Below(std::min(g.size(), len - 1));
        uint8_t& atEnd = g[len - 1 - c];
        if (atEnd == kEndByte) atEnd = kEndByte - 1;
        const size_t j = boundary(c);
        const double half = (2.5 + 10.0 * Uniform()) / 2;
        runs[j].gapMs += half;
        runs.insert(runs.begin() + long(j), TRun{half, std::move(g)});
        intact = false;
        ++FCount.corrupted;
        break;
      }
    }
  }

  // Last, so the places above count in the response's own bytes.
  if (fake) {
    ++FCount.fakeHeaders;
    Bytes g = FakeHeader();
    FCount.noiseBytes += g.size();
    runs.front().gapMs = 5.0 * Uniform();
    runs.insert(runs.begin(), TRun{0.0, std::move(g)});
  }
  if (!cut && Roll(FFaults.join)) {
    ++FCount.joined;
    double t = start;
    for (const TRun& r : runs) t += r.gapMs + double(r.bytes.size()) * kByteMs;
    FDownFreeMs = t;
    if (FHeld.empty()) FHeldUntilMs = t + kMaxJoinHoldMs;
    for (const TRun& r : runs) FHeld.insert(FHeld.end(), r.bytes.begin(), r.bytes.end());
    if (intact) {
      FHeldEnds.push_back(FHeld.size() - trailing);
      FHeldLens.push_back(len);
    }
    return;
  }

  // Held responses ride in front of this one, in its first packet.
  std::vector<size_t> ends = FHeldEnds, lens = FHeldLens;
  const size_t held = FHeld.size();
  runs.front().bytes.insert(runs.front().bytes.begin(), FHeld.begin(), FHeld.end());
  FHeld.clear();
  FHeldEnds.clear();
  FHeldLens.clear();
  if (intact) {
    size_t total = 0;
    for (const TRun& r : runs) total += r.bytes.size();
    ends.push_back(total - trailing);
    lens.push_back(len);
  }
  Enqueue(runs, start, held, ends, lens);
  // A cut stands alone in time as well: the next response glued to it, with an end byte
  // where the cut one would end, would be a frame holding another in its data, which no
  // host can tell from the meter's own.
  if (cut) FDownFreeMs += kCutQuietMs;
}

// Bytes go out one per kByteMs; the USB side closes a packet when it is full or
// the line pauses, and hands it over kUsbLatencyMs later.
void TSimWire::Enqueue(const std::vector<TRun>& runs, double startMs, size_t held,
                       const std::vector<size_t>& ends, const std::vector<size_t>& lens) {
  Bytes all;
  std::vector<double> at;
  double t = startMs;
  for (const TRun& r : runs) {
    t += r.gapMs;
    for (uint8_t b : r.bytes) {
      if (all.size() >= held) t += kByteMs;
      all.push_back(b);
      at.push_back(t);
    }
  }
  FDownFreeMs = t;

  std::vector<std::shared_ptr<TTrack>> tracks;
  for (size_t k = 0; k < ends.size(); ++k)
    tracks.push_back(std::make_shared<TTrack>(
        TTrack{Bytes(all.begin() + long(ends[k] - lens[k]), all.begin() + long(ends[k])), -1, 0}));
  size_t first = 0;
  size_t k = 0;  // the next intact response to place
  for (size_t i = 0; i < all.size(); ++i) {
    const bool last = i + 1 == all.size() || i + 1 - first == kPacket ||
                      at[i + 1] - at[i] > kPacketGapMs;
    if (!last) continue;
    TDelivery d{at[i] + kUsbLatencyMs, Bytes(all.begin() + long(first), all.begin() + long(i + 1)), 0, {}, {}};
    for (size_t j = k; j < ends.size() && ends[j] - lens[j] <= i; ++j) d.touches.push_back(tracks[j]);
    for (; k < ends.size() && ends[k] <= i + 1; ++k) {
      ++d.intactEnds;
      d.whole.push_back(tracks[k]);
    }
    const auto pos = std::upper_bound(FOut.begin(), FOut.end(), d.dueMs,
                                      [](double due, const TDelivery& x) { return due < x.dueMs; });
    FOut.insert(pos, std::move(d));
    first = i + 1;
  }
}

// A held response whose partner never came goes out on its own.
void TSimWire::FlushHeld() {
  const std::vector<TRun> runs{{0.0, std::move(FHeld)}};
  const std::vector<size_t> ends = std::move(FHeldEnds), lens = std::move(FHeldLens);
  FHeld.clear();
  FHeldEnds.clear();
  FHeldLens.clear();
  const double lineFree = FDownFreeMs;  // held bytes already crossed the line
  Enqueue(runs, FHeldUntilMs - kUsbLatencyMs, runs.front().bytes.size(), ends, lens);
  FDownFreeMs = lineFree;
}

// Garbage that may hold start and end bytes but never a start byte followed by a
// valid function byte, so it cannot pass for a response header.
Bytes TSimWire::Noise() {
  Bytes g(1 + Below(8));
  for (uint8_t& b : g) {
    const size_t r = Below(4);
    b = r == 0 ? kStartByte : r == 1 ? kEndByte : uint8_t(FRng());
  }
  for (size_t i = 0; i + 1 < g.size(); ++i)
    if (g[i] == kStartByte && g[i + 1] <= uint8_t(Fn::WriteRW)) g[i + 1] |= 0x80;
  return g;
}

// What a response header looks like, of any block, and a few bytes after it: never as
// many as a whole frame of that block, so it cannot pass for a response by itself.
Bytes TSimWire::FakeHeader() {
  const TBlock& b = kBlocks[Below(12)];
  Bytes g = FrameRead(b.fn, b.adr, b.len);
  g.pop_back();  // the request's end byte: a header is six bytes
  const size_t extra = Below(std::min<size_t>(9, size_t(b.responseBytes()) - 7));
  for (size_t i = 0; i < extra; ++i) g.push_back(Below(3) == 0 ? kEndByte : uint8_t(FRng()));
  return g;
}

// 0x55 inside the data: where a response cut short just before would end if this one
// were glued to it, and at one more place.
void TSimWire::Mark55(Bytes& r) {
  if (r.size() < 9) return;
  ++FCount.marked;
  if (FCutLen > 0) {
    const size_t at = FCutLen - 1 - FCutKept;
    if (at >= 6 && at + 1 < r.size()) r[at] = kEndByte;
  }
  r[6 + Below(r.size() - 7)] = kEndByte;
}

size_t TSimWire::Below(size_t n) { return std::min(n - 1, size_t(Uniform() * double(n))); }

double TSimWire::Uniform() { return double(FRng() >> 8) / 16777216.0; }

}  // namespace dravo::sim
