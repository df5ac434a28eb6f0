/*
 * Reads and writes the XML descriptor that carries the cipher settings, salts and encrypted key
 * fields of agile encryption. ParseAgileXml runs a Parser on expat, whose callbacks follow the
 * nesting depth and fill the AgileInfo as elements open. The first error is kept and stops the
 * parse. Checks that need more than one element, such as field lengths against key and hash sizes,
 * wait until the whole document has been read. Nothing is decrypted here. WriteAgileXml goes the
 * other way and joins the same structure together as text.
 */
#include "jet/crypto/agile_xml.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace jet {
namespace {

constexpr char kEncryptionNs[] = "http://schemas.microsoft.com/office/2006/encryption";
constexpr char kPasswordNs[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
constexpr char kCertificateNs[] =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate";
constexpr char kSeparator = '|';  // between namespace and local name, as expat reports them

// Marks the descriptor as damaged. Well-formed settings that are merely unsupported get
// kUnrecognized in ReadCipher instead.
Status Bad(const std::string& what) {
  return Status::Corrupt("the encryption descriptor is not valid: " + what);
}

// The attributes of one element, as expat hands them over.
class Attrs {
 public:
  // Borrows expat's array, which lives only for the duration of the callback, so neither an Attrs
  // nor a view from Text may be kept longer.
  explicit Attrs(const XML_Char** a) : a_(a) {}
  const char* Find(const char* name) const {
    // The array alternates names and values and ends with a null name.
    for (const XML_Char** p = a_; *p; p += 2)
      if (std::strcmp(p[0], name) == 0) return p[1];
    return nullptr;
  }
  Status Text(const char* name, std::string_view* out) const {
    const char* v = Find(name);
    if (!v) return Bad(std::string("attribute ") + name + " is missing");
    *out = v;
    return Status::OK();
  }
  Status Number(const char* name, uint32_t max, uint32_t* out) const {
    std::string_view v;
    JET_RETURN_IF_ERROR(Text(name, &v));
    uint64_t n = 0;
    // Ten digits at most keep n far below the limit of uint64_t.
    bool ok = !v.empty() && v.size() <= 10;
    // Compares after each digit, so with max 64 the text "640" fails at its last digit. Once ok is
    // false the remaining characters are skipped; signs and spaces fail as non-digits.
    for (char c : v) ok = ok && c >= '0' && c <= '9' && (n = n * 10 + (c - '0')) <= max;
    if (!ok)
      return Bad(std::string("attribute ") + name + " is not a number up to " +
                 std::to_string(max));
    *out = static_cast<uint32_t>(n);
    return Status::OK();
  }
  Status Base64(const char* name, size_t max_bytes, std::vector<uint8_t>* out) const {
    std::string_view v;
    JET_RETURN_IF_ERROR(Text(name, &v));
    // The text length is bounded before anything is decoded, rounded up to whole groups of four
    // characters: 64 bytes allow 4 * 22 = 88. A value that decodes to nothing is refused as well.
    if (v.size() > 4 * ((max_bytes + 2) / 3) || !Base64Decode(v, out) || out->empty())
      return Bad(std::string("attribute ") + name + " is not base64 of at most " +
                 std::to_string(max_bytes) + " bytes");
    return Status::OK();
  }

 private:
  const XML_Char** a_;
};

// The seven attributes keyData and the password key encryptor share.
Status ReadCipher(const Attrs& a, AgileCipher* c) {
  std::string_view cipher, chaining, hash;
  uint32_t salt_size, hash_size;
  JET_RETURN_IF_ERROR(a.Number("saltSize", 64, &salt_size));
  JET_RETURN_IF_ERROR(a.Number("blockSize", 64, &c->block_size));
  JET_RETURN_IF_ERROR(a.Number("keyBits", 1024, &c->key_bits));
  JET_RETURN_IF_ERROR(a.Number("hashSize", 64, &hash_size));
  JET_RETURN_IF_ERROR(a.Text("cipherAlgorithm", &cipher));
  JET_RETURN_IF_ERROR(a.Text("cipherChaining", &chaining));
  JET_RETURN_IF_ERROR(a.Text("hashAlgorithm", &hash));
  JET_RETURN_IF_ERROR(a.Base64("saltValue", 64, &c->salt));
  // Names are judged before the block and key sizes below, so an unsupported cipher is reported as
  // such and not as a damaged descriptor.
  if (cipher != "AES" || chaining != "ChainingModeCBC")
    return Status::Error(kUnrecognized, "unrecognized database format: encrypted with " +
                                            std::string(cipher) + " in " + std::string(chaining) +
                                            ", which is not supported");
  if (!HashFromName(hash, &c->hash))
    return Status::Error(kUnrecognized, "unrecognized database format: encrypted with hash " +
                                            std::string(hash) + ", which is not supported");
  if (c->block_size != 16 || (c->key_bits != 128 && c->key_bits != 192 && c->key_bits != 256))
    return Bad("AES with a block of " + std::to_string(c->block_size) + " bytes and a key of " +
               std::to_string(c->key_bits) + " bits");
  // Depends on c->hash, which HashFromName has just set.
  if (hash_size != HashSize(c->hash)) return Bad("hashSize does not match hashAlgorithm");
  if (salt_size == 0 || c->salt.size() != salt_size)
    return Bad("saltValue does not have saltSize bytes");
  return Status::OK();
}

// An encrypted field: whole cipher blocks holding at least `need` bytes.
Status CheckField(const std::vector<uint8_t>& f, const char* name, size_t need) {
  // 16 is the block size ReadCipher insists on. Because of padding to whole blocks, a 20-byte hash
  // needs a field of at least 32 bytes.
  if (f.size() % 16 != 0 || f.size() < need)
    return Bad(std::string(name) + " is not whole blocks of at least " + std::to_string(need) +
               " bytes");
  return Status::OK();
}

// Good for one Run only: the depth, the flags and the error are not reset.
class Parser {
 public:
  explicit Parser(AgileInfo* out) : out_(out) {}

  Status Run(const uint8_t* xml, size_t n) {
    // Frees the expat parser on every way out of Run; parser_ is a plain copy that must not be
    // used afterwards.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> p(
        XML_ParserCreateNS("UTF-8", kSeparator), XML_ParserFree);
    if (!p) return Status::Error(kInternal, "out of memory for the XML parser");
    parser_ = p.get();
    // Hands the object to the static callbacks, which get it back as `self`.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Parser::OnStart, &Parser::OnEnd);
    // Ends the parse at the DOCTYPE, ahead of any entities it might define.
    XML_SetStartDoctypeDeclHandler(
        parser_, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
          static_cast<Parser*>(self)->Fail(Bad("it declares a document type"));
        });
    // The final 1 says that this is all the input, so an unfinished document is an error. The cast
    // to int relies on the length limit in ParseAgileXml.
    if (XML_Parse(parser_, reinterpret_cast<const char*>(xml), static_cast<int>(n), 1) ==
        XML_STATUS_ERROR) {
      // XML_StopParser also makes XML_Parse return an error, so a reason recorded by Fail has to
      // win over expat's own message.
      if (error_.ok())
        error_ = Bad(std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                     std::to_string(XML_GetCurrentLineNumber(parser_)));
    }
    JET_RETURN_IF_ERROR(error_);
    if (!have_key_data_) return Bad("there is no keyData element");
    if (!have_password_) return Bad("there is no password key encryptor");
    // Left until now because the order of keyData and keyEncryptors is not enforced, and the last
    // check needs values from both: a 256-bit data key asks for 32 bytes.
    JET_RETURN_IF_ERROR(CheckField(out_->encrypted_verifier_input, "encryptedVerifierHashInput",
                                   out_->password.salt.size()));
    JET_RETURN_IF_ERROR(CheckField(out_->encrypted_verifier_hash, "encryptedVerifierHashValue",
                                   HashSize(out_->password.hash)));
    return CheckField(out_->encrypted_key, "encryptedKeyValue", out_->key_data.key_bits / 8);
  }

 private:
  static void OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Parser*>(self)->Start(name, Attrs(attrs));
  }
  static void OnEnd(void* self, const XML_Char*) {
    Parser* p = static_cast<Parser*>(self);
    --p->depth_;
    // A depth of 2 after the decrement means that an element at depth 3, a keyEncryptor, has just
    // closed.
    if (p->depth_ == 2) p->in_password_encryptor_ = false;
  }

  // Later errors do not replace the first one. XML_FALSE makes the stop final instead of a pause.
  void Fail(Status s) {
    if (error_.ok()) error_ = std::move(s);
    XML_StopParser(parser_, XML_FALSE);
  }

  // Matches names as expat joins them, for example "urn:x|keyData". A full strncmp match proves
  // that name has at least n characters, so name[n] can be read.
  static bool Is(const char* name, const char* ns, const char* local) {
    size_t n = std::strlen(ns);
    return std::strncmp(name, ns, n) == 0 && name[n] == kSeparator &&
           std::strcmp(name + n + 1, local) == 0;
  }

  void Start(const char* name, const Attrs& a) {
    // Counted before the error test so that it stays in balance with the decrement in OnEnd.
    ++depth_;
    if (!error_.ok()) return;
    Status s;
    switch (depth_) {
      case 1:
        if (!Is(name, kEncryptionNs, "encryption"))
          s = Bad("the root is not an encryption element");
        break;
      case 2:
        if (Is(name, kEncryptionNs, "keyData")) {
          // A second keyData would overwrite the settings of the first.
          if (have_key_data_) s = Bad("keyData appears twice");
          have_key_data_ = true;
          if (s.ok()) s = ReadCipher(a, &out_->key_data);
        } else if (!Is(name, kEncryptionNs, "dataIntegrity") &&
                   !Is(name, kEncryptionNs, "keyEncryptors")) {
          s = Bad(std::string("unexpected element ") + name);
        }
        // Set for each element at depth 2, so children of keyData or dataIntegrity are refused at
        // depth 3.
        keys_parent_ = Is(name, kEncryptionNs, "keyEncryptors");
        break;
      case 3: {
        if (!keys_parent_ || !Is(name, kEncryptionNs, "keyEncryptor")) {
          s = Bad(std::string("unexpected element ") + name);
          break;
        }
        const char* uri = a.Find("uri");
        in_password_encryptor_ = uri && std::strcmp(uri, kPasswordNs) == 0;
        // A missing uri has to be tested first, since strcmp cannot take a null pointer.
        if (!uri || (!in_password_encryptor_ && std::strcmp(uri, kCertificateNs) != 0))
          s = Bad("a key encryptor of unknown kind");
        break;
      }
      case 4:
        if (!in_password_encryptor_) break;  // a certificate's: not ours to read
        if (!Is(name, kPasswordNs, "encryptedKey")) {
          s = Bad(std::string("unexpected element ") + name);
        } else if (have_password_) {
          // Refused because a second one would overwrite the salt and keys already read.
          s = Bad("more than one password key encryptor");
        } else {
          have_password_ = true;
          s = ReadPassword(a);
        }
        break;
      default:
        // Below encryptedKey nothing may be nested, so depth 5 is already an error there; a
        // certificate's elements are ignored down to depth 8.
        if (!in_password_encryptor_ && depth_ <= 8) break;  // inside a certificate encryptor
        s = Bad("elements nested too deep");
    }
    if (!s.ok()) Fail(std::move(s));
  }

  // Shares the cipher attributes with keyData and adds the fields found only on encryptedKey.
  // Their lengths are bounded here and matched to the hash and key sizes at the end of Run.
  Status ReadPassword(const Attrs& a) {
    JET_RETURN_IF_ERROR(ReadCipher(a, &out_->password));
    JET_RETURN_IF_ERROR(a.Number("spinCount", kMaxSpinCount, &out_->spin_count));
    JET_RETURN_IF_ERROR(
        a.Base64("encryptedVerifierHashInput", 256, &out_->encrypted_verifier_input));
    JET_RETURN_IF_ERROR(
        a.Base64("encryptedVerifierHashValue", 256, &out_->encrypted_verifier_hash));
    return a.Base64("encryptedKeyValue", 256, &out_->encrypted_key);
  }

  AgileInfo* out_;
  XML_Parser parser_ = nullptr;
  Status error_;
  // The number of elements now open; the root has depth 1.
  int depth_ = 0;
  bool keys_parent_ = false;
  bool in_password_encryptor_ = false;
  bool have_key_data_ = false, have_password_ = false;
};

// Sizes are taken from the salt and the hash themselves, so they cannot disagree with the values
// as ReadCipher tests them. The cipher and chaining names are the only ones ReadCipher accepts.
std::string CipherAttrs(const AgileCipher& c) {
  return "saltSize=\"" + std::to_string(c.salt.size()) + "\" blockSize=\"" +
         std::to_string(c.block_size) + "\" keyBits=\"" + std::to_string(c.key_bits) +
         "\" hashSize=\"" + std::to_string(HashSize(c.hash)) +
         "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" +
         HashName(c.hash) + "\" saltValue=\"" + Base64Encode(Bytes(c.salt)) + "\"";
}

}  // namespace

Status ParseAgileXml(const uint8_t* xml, size_t n, AgileInfo* out) {
  *out = AgileInfo();
  // The upper bound also keeps n within the int that XML_Parse takes.
  if (n == 0 || n > 65536) return Bad("its length is " + std::to_string(n) + " bytes");
  return Parser(out).Run(xml, n);
}

// Values go in without XML escaping, being numbers, base64 text and hash names. No dataIntegrity
// element is written, and the parser does not demand one.
std::string WriteAgileXml(const AgileInfo& info) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n") +
         "<encryption xmlns=\"" + kEncryptionNs + "\" xmlns:p=\"" + kPasswordNs + "\" xmlns:c=\"" +
         kCertificateNs + "\"><keyData " + CipherAttrs(info.key_data) +
         "/><keyEncryptors><keyEncryptor uri=\"" + kPasswordNs + "\"><p:encryptedKey spinCount=\"" +
         std::to_string(info.spin_count) + "\" " + CipherAttrs(info.password) +
         " encryptedVerifierHashInput=\"" + Base64Encode(Bytes(info.encrypted_verifier_input)) +
         "\" encryptedVerifierHashValue=\"" + Base64Encode(Bytes(info.encrypted_verifier_hash)) +
         "\" encryptedKeyValue=\"" + Base64Encode(Bytes(info.encrypted_key)) +
         "\"/></keyEncryptor></keyEncryptors></encryption>";
}

}  // namespace jet
