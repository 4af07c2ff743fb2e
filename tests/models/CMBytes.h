#pragma once
// Model files put together word by word, independently of the project's writer: the
// expected bytes of writer checks and the broken files of reader checks.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "render/CM_File.h"

inline uint32_t R(float f) { return std::bit_cast<uint32_t>(f); }

struct CMBytes {
  std::string data;

  void Word(uint32_t w) { data.append(reinterpret_cast<const char*>(&w), 4); }

  // A chunk: the common header (reserved word 1, own name 0), then `words`; the header
  // size is what that makes unless `hs` is given, the payload size is the payload's
  // length unless `ps` is given.
  CMBytes& Chunk(uint32_t type, std::vector<uint32_t> words = {}, const std::string& payload = "",
                 int64_t hs = -1, int64_t ps = -1) {
    Word(uint32_t(hs >= 0 ? hs : 20 + 4 * int64_t(words.size())));
    Word(uint32_t(ps >= 0 ? ps : int64_t(payload.size())));
    Word(type);
    Word(1);
    Word(0);
    for (uint32_t w : words) Word(w);
    data += payload;
    return *this;
  }
  // The empty scene chunk of the writer.
  CMBytes& Scene(uint32_t nameId = 0) {
    std::vector<uint32_t> w(10, 0);
    w[0] = nameId;
    return Chunk(CHUNK_SCENE, w);
  }
  CMBytes& Strings(std::initializer_list<std::string> texts) {
    Chunk(CHUNK_STRING_LIST_BEGIN);
    for (const std::string& t : texts) Chunk(CHUNK_STRING, {}, t + std::string(1, '\0'));
    return Chunk(CHUNK_STRING_LIST_END);
  }
  CMBytes& End() { return Chunk(CHUNK_FILE_END); }
  // An object header: names, zero vectors, identity rows, no translation, colour 0.
  CMBytes& Object(uint32_t nameId, uint32_t name2Id = 0, int64_t hs = -1) {
    std::vector<uint32_t> w = {nameId, name2Id};
    w.resize(2 + 15, 0);
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) w.push_back(R(f));
    w.resize(w.size() + 3 + 4, 0);
    return Chunk(CHUNK_GEOMOBJECT, w, "", hs);
  }
  static std::string Floats(std::initializer_list<float> fs) {
    std::string s;
    for (float f : fs) {
      uint32_t w = R(f);
      s.append(reinterpret_cast<const char*>(&w), 4);
    }
    return s;
  }
  static std::string Words(std::initializer_list<uint32_t> ws) {
    std::string s;
    for (uint32_t w : ws) s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
  }
};
