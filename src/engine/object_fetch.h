// The objects of the store a repair needs, each handed over decoded and checked: first those an
// earlier run fetched and left in the work folder, then those the transfer worker fetches, each
// handed over as soon as it has arrived (while the worker fetches the next), so that decoding and
// writing overlap the transfer. An object is used only when it decodes to exactly the bytes its
// name is the hash of; one from the server that does not is deleted and ends the repair. Each is
// deleted once used. Internal to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "store/install_record.h"
#include "store/object_codec.h"

namespace engine {

// Gets the bytes of one object into the folder's places; false ends the delivery (the writer keeps
// the failure).
using ObjectUse = std::function<bool(const signing::Digest& hash, std::span<const std::uint8_t> bytes)>;

class ObjectFetch {
 public:
  // `transfer` is the worker's context: its start directory is the work folder, where the objects
  // and their resume records (download.ifo) lie.
  ObjectFetch(net::CHttp& http, net::TransferContext& transfer, std::uint32_t version);

  // Sorts the objects: those left whole by an earlier run are ready; the rest are to be fetched.
  void Sort(const std::vector<signing::Digest>& objects, const std::map<signing::Digest, store::Piece>& pieces);
  std::uint64_t BytesToFetch() const;
  std::size_t ObjectsToFetch() const { return toFetch_.size(); }
  // Bytes received from the server so far in this run.
  std::uint64_t BytesFetched() const { return http_.GetReceivedBytes(); }

  // Hands every object over: the ready ones, then each fetched one as it arrives. False when one
  // could not be got (the failure says which and why), was damaged, or the use failed; or on stop.
  bool Deliver(const ObjectUse& use, const std::atomic<bool>& stop, const std::function<void()>& tick);

  const std::optional<platform::Failure>& failure() const { return failure_; }
  // An object from the server did not hold what its name says.
  bool ServerObjectDamaged() const { return serverDamaged_; }

 private:
  platform::Path LocalFile(const signing::Digest& hash) const;
  bool Decode(const signing::Digest& hash, std::vector<std::uint8_t>& bytes);
  bool Hand(const signing::Digest& hash, const ObjectUse& use, bool fromServer);
  bool Fetch(const ObjectUse& use, const std::atomic<bool>& stop, const std::function<void()>& tick);
  bool Fail(platform::Failure failure);

  net::CHttp& http_;
  net::TransferContext& transfer_;
  std::uint32_t version_;
  std::map<signing::Digest, store::Piece> pieces_;
  std::vector<signing::Digest> ready_, toFetch_;
  store::ObjectDecoder decoder_;
  std::vector<std::uint8_t> stored_, decoded_;
  std::optional<platform::Failure> failure_;
  bool serverDamaged_ = false;
};

}  // namespace engine
