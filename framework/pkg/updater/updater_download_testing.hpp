#pragma once

// What the download and verification tests share: fixed test keys that sign through libgcrypt,
// their PKIX and PEM forms, and a host that records the events it is given.

#include <gcrypt.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/base64/base64.hpp"
#include "framework/internal/signatures/signatures.hpp"
#include "framework/pkg/updater/host.hpp"

namespace fenro::updater::testing {

using bytes = std::vector<std::uint8_t>;

inline bytes hex(std::string_view text) {
  bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline bytes bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

inline bytes concat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline bytes flipped(bytes b, std::size_t at) {
  b.at(at) ^= 0x01;
  return b;
}

inline bytes digestOf(internal::signatures::DigestKind kind, const bytes& data) {
  internal::signatures::Digest d(kind);
  d.Write(data);
  return d.Sum();
}

// RFC 8032's TEST 1 key.
inline const bytes kEd25519Secret =
    hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
inline const bytes kEd25519Public =
    hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// RFC 6979's P-256 key (A.2.5).
inline const bytes kP256Secret =
    hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
inline const bytes kP256Point =
    hex("0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");

inline bytes ed25519SPKI(const bytes& key) {
  return concat(hex("302a300506032b6570032100"), key);
}
inline bytes p256SPKI(const bytes& point) {
  return concat(hex("3059301306072a8648ce3d020106082a8648ce3d030107034200"), point);
}

inline std::string pem(std::string_view type, const bytes& der) {
  const std::string body = internal::base64::Encode(der);
  std::string out = "-----BEGIN " + std::string(type) + "-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END " + std::string(type) + "-----\n";
}

// r then s, each as libgcrypt gives it padded to `size` bytes. An empty result (libgcrypt
// refused to sign) fails every check it reaches.
inline bytes signatureParts(gcry_sexp_t sig, std::size_t size) {
  bytes out;
  for (const char* name : {"r", "s"}) {
    gcry_sexp_t item = gcry_sexp_find_token(sig, name, 0);
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(item, 1, &length);
    out.insert(out.end(), size - length, 0);
    out.insert(out.end(), data, data + length);
    gcry_sexp_release(item);
  }
  return out;
}

inline bytes signWith(const char* keyTemplate, const bytes& secret, const char* dataTemplate,
                      const bytes& value, std::size_t partSize) {
  gcry_sexp_t key = nullptr;
  gcry_sexp_t data = nullptr;
  gcry_sexp_t sig = nullptr;
  bytes out;
  if (gcry_sexp_build(&key, nullptr, keyTemplate, static_cast<int>(secret.size()), secret.data()) ==
          0 &&
      gcry_sexp_build(&data, nullptr, dataTemplate, static_cast<int>(value.size()), value.data()) ==
          0 &&
      gcry_pk_sign(&sig, data, key) == 0) {
    out = signatureParts(sig, partSize);
  }
  gcry_sexp_release(sig);
  gcry_sexp_release(data);
  gcry_sexp_release(key);
  return out;
}

// The published encodings of Ed25519's points of small order: y of 0, 1, the two points of order
// 8, p-1, p and p+1, each with x's sign bit clear and set.
inline std::vector<bytes> smallOrderEd25519Keys() {
  const char* ys[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  std::vector<bytes> keys;
  for (const char* y : ys) {
    keys.push_back(hex(y));
    keys.push_back(hex(y));
    keys.back().back() |= 0x80;
  }
  return keys;
}

// Pure Ed25519 of `message`.
inline bytes signEd25519(const bytes& message) {
  return signWith("(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", kEd25519Secret,
                  "(data (flags eddsa) (hash-algo sha512) (value %b))", message, 32);
}
// Ed25519ph of `message` (libgcrypt hashes it).
inline bytes signEd25519ph(const bytes& message) {
  return signWith("(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", kEd25519Secret,
                  "(data (flags eddsa prehash) (hash-algo sha512) (value %b))", message, 32);
}
// ECDSA over a SHA-256 `hash`, r then s of 32 bytes, with RFC 6979's deterministic nonce.
inline bytes signP256(const bytes& hash) {
  return signWith("(private-key (ecc (curve \"NIST P-256\") (d %b)))", kP256Secret,
                  "(data (flags rfc6979) (hash sha256 %b))", hash, 32);
}

// The DER form of a raw r || s signature.
inline bytes derSignature(const bytes& raw) {
  const auto integer = [](const std::uint8_t* p) {
    std::size_t skip = 0;
    while (skip < 31 && p[skip] == 0 && !(p[skip + 1] & 0x80)) ++skip;
    bytes value(p + skip, p + 32);
    if (value[0] & 0x80) value.insert(value.begin(), 0);
    bytes out{0x02, static_cast<std::uint8_t>(value.size())};
    return concat(out, value);
  };
  const bytes body = concat(integer(raw.data()), integer(raw.data() + 32));
  return concat(bytes{0x30, static_cast<std::uint8_t>(body.size())}, body);
}

struct recordedEvent {
  std::string name;
  nlohmann::json data;
};

class recordingHost final : public Host {
 public:
  bool Emit(const std::string& name, std::vector<nlohmann::json> values) override {
    std::lock_guard lock(mu_);
    events_.push_back({name, values.empty() ? nlohmann::json() : values.front()});
    return false;
  }
  std::function<void()> OnEvent(const std::string&, EventCallback) override {
    return [] {};
  }
  std::shared_ptr<WindowHandle> OpenWindow(const WindowOptions&) override { return nullptr; }
  void Quit() override {}
  void Debug(const std::string&) override {}

  std::vector<recordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const recordedEvent& e : events()) out.push_back(e.name);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<recordedEvent> events_;
};

}  // namespace fenro::updater::testing
