/*
 * Generates English-like text that is the same for a given seed. TRandom steps a 64-bit state, and
 * MixSeed derives a starting seed for each numbered part. A vocabulary table is built once, on
 * first use: it pairs the words in rank order with the running sum of their weights, scaled to end
 * at 1. Word draws a number in [0, 1) from the caller's generator and binary-searches that table,
 * and Words, Sentence and Title build strings from repeated Word calls. TEnglishText holds only a
 * reference to the caller's TRandom, so the generator must outlive it, and every object sharing
 * one generator draws from the same sequence.
 */
#include "english_text.h"

#include <algorithm>
#include <cmath>

namespace qp::gen {

// Adds a fixed increment to the state, then scrambles the sum with two xor-shift-and-multiply
// rounds and a final xor-shift. The state is the only input, and unsigned 64-bit arithmetic wraps
// the same way everywhere, so equal seeds give equal sequences on every platform.
uint64_t TRandom::Next() {
  uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Multiplies the index by an odd constant and xors the product into the seed. It starts a
// generator there, discards the first output and returns the second. Multiplying by an odd number
// is one-to-one modulo 2^64, so distinct indices give distinct starting states for the same seed.
// Index 0 starts from the seed itself.
uint64_t MixSeed(uint64_t seed, uint64_t index) {
  TRandom random(seed ^ (index * 0xD1B54A32D192ED03ull));
  random.Next();
  return random.Next();
}

namespace {

// The thousand most common words of written English, most common first.
const char16_t* const kWords[] = {
    u"the",        u"of",         u"and",       u"to",         u"a",          u"in",
    u"is",         u"it",         u"you",       u"that",       u"he",         u"was",
    u"for",        u"on",         u"are",       u"with",       u"as",         u"i",
    u"his",        u"they",       u"be",        u"at",         u"one",        u"have",
    u"this",       u"from",       u"or",        u"had",        u"by",         u"not",
    u"word",       u"but",        u"what",      u"some",       u"we",         u"can",
    u"out",        u"other",      u"were",      u"all",        u"there",      u"when",
    u"up",         u"use",        u"your",      u"how",        u"said",       u"an",
    u"each",       u"she",        u"which",     u"do",         u"their",      u"time",
    u"if",         u"will",       u"way",       u"about",      u"many",       u"then",
    u"them",       u"write",      u"would",     u"like",       u"so",         u"these",
    u"her",        u"long",       u"make",      u"thing",      u"see",        u"him",
    u"two",        u"has",        u"look",      u"more",       u"day",        u"could",
    u"go",         u"come",       u"did",       u"number",     u"sound",      u"no",
    u"most",       u"people",     u"my",        u"over",       u"know",       u"water",
    u"than",       u"call",       u"first",     u"who",        u"may",        u"down",
    u"side",       u"been",       u"now",       u"find",       u"any",        u"new",
    u"work",       u"part",       u"take",      u"get",        u"place",      u"made",
    u"live",       u"where",      u"after",     u"back",       u"little",     u"only",
    u"round",      u"man",        u"year",      u"came",       u"show",       u"every",
    u"good",       u"me",         u"give",      u"our",        u"under",      u"name",
    u"very",       u"through",    u"just",      u"form",       u"sentence",   u"great",
    u"think",      u"say",        u"help",      u"low",        u"line",       u"differ",
    u"turn",       u"cause",      u"much",      u"mean",       u"before",     u"move",
    u"right",      u"boy",        u"old",       u"too",        u"same",       u"tell",
    u"does",       u"set",        u"three",     u"want",       u"air",        u"well",
    u"also",       u"play",       u"small",     u"end",        u"put",        u"home",
    u"read",       u"hand",       u"port",      u"large",      u"spell",      u"add",
    u"even",       u"land",       u"here",      u"must",       u"big",        u"high",
    u"such",       u"follow",     u"act",       u"why",        u"ask",        u"men",
    u"change",     u"went",       u"light",     u"kind",       u"off",        u"need",
    u"house",      u"picture",    u"try",       u"us",         u"again",      u"animal",
    u"point",      u"mother",     u"world",     u"near",       u"build",      u"self",
    u"earth",      u"father",     u"head",      u"stand",      u"own",        u"page",
    u"should",     u"country",    u"found",     u"answer",     u"school",     u"grow",
    u"study",      u"still",      u"learn",     u"plant",      u"cover",      u"food",
    u"sun",        u"four",       u"between",   u"state",      u"keep",       u"eye",
    u"never",      u"last",       u"let",       u"thought",    u"city",       u"tree",
    u"cross",      u"farm",       u"hard",      u"start",      u"might",      u"story",
    u"saw",        u"far",        u"sea",       u"draw",       u"left",       u"late",
    u"run",        u"while",      u"press",     u"close",      u"night",      u"real",
    u"life",       u"few",        u"north",     u"open",       u"seem",       u"together",
    u"next",       u"white",      u"children",  u"begin",      u"got",        u"walk",
    u"example",    u"ease",       u"paper",     u"group",      u"always",     u"music",
    u"those",      u"both",       u"mark",      u"often",      u"letter",     u"until",
    u"mile",       u"river",      u"car",       u"feet",       u"care",       u"second",
    u"book",       u"carry",      u"took",      u"science",    u"eat",        u"room",
    u"friend",     u"began",      u"idea",      u"fish",       u"mountain",   u"stop",
    u"once",       u"base",       u"hear",      u"horse",      u"cut",        u"sure",
    u"watch",      u"color",      u"face",      u"wood",       u"main",       u"enough",
    u"plain",      u"girl",       u"usual",     u"young",      u"ready",      u"above",
    u"ever",       u"red",        u"list",      u"though",     u"feel",       u"talk",
    u"bird",       u"soon",       u"body",      u"dog",        u"family",     u"direct",
    u"pose",       u"leave",      u"song",      u"measure",    u"door",       u"product",
    u"black",      u"short",      u"numeral",   u"class",      u"wind",       u"question",
    u"happen",     u"complete",   u"ship",      u"area",       u"half",       u"rock",
    u"order",      u"fire",       u"south",     u"problem",    u"piece",      u"told",
    u"knew",       u"pass",       u"since",     u"top",        u"whole",      u"king",
    u"space",      u"heard",      u"best",      u"hour",       u"better",     u"true",
    u"during",     u"hundred",    u"five",      u"remember",   u"step",       u"early",
    u"hold",       u"west",       u"ground",    u"interest",   u"reach",      u"fast",
    u"verb",       u"sing",       u"listen",    u"six",        u"table",      u"travel",
    u"less",       u"morning",    u"ten",       u"simple",     u"several",    u"vowel",
    u"toward",     u"war",        u"lay",       u"against",    u"pattern",    u"slow",
    u"center",     u"love",       u"person",    u"money",      u"serve",      u"appear",
    u"road",       u"map",        u"rain",      u"rule",       u"govern",     u"pull",
    u"cold",       u"notice",     u"voice",     u"unit",       u"power",      u"town",
    u"fine",       u"certain",    u"fly",       u"fall",       u"lead",       u"cry",
    u"dark",       u"machine",    u"note",      u"wait",       u"plan",       u"figure",
    u"star",       u"box",        u"noun",      u"field",      u"rest",       u"correct",
    u"able",       u"pound",      u"done",      u"beauty",     u"drive",      u"stood",
    u"contain",    u"front",      u"teach",     u"week",       u"final",      u"gave",
    u"green",      u"quick",      u"develop",   u"ocean",      u"warm",       u"free",
    u"minute",     u"strong",     u"special",   u"mind",       u"behind",     u"clear",
    u"tail",       u"produce",    u"fact",      u"street",     u"inch",       u"multiply",
    u"nothing",    u"course",     u"stay",      u"wheel",      u"full",       u"force",
    u"blue",       u"object",     u"decide",    u"surface",    u"deep",       u"moon",
    u"island",     u"foot",       u"system",    u"busy",       u"test",       u"record",
    u"boat",       u"common",     u"gold",      u"possible",   u"plane",      u"stead",
    u"dry",        u"wonder",     u"laugh",     u"thousand",   u"ago",        u"ran",
    u"check",      u"game",       u"shape",     u"equate",     u"miss",       u"brought",
    u"heat",       u"snow",       u"tire",      u"bring",      u"yes",        u"distant",
    u"fill",       u"east",       u"paint",     u"language",   u"among",      u"grand",
    u"ball",       u"yet",        u"wave",      u"drop",       u"heart",      u"present",
    u"heavy",      u"dance",      u"engine",    u"position",   u"arm",        u"wide",
    u"sail",       u"material",   u"size",      u"vary",       u"settle",     u"speak",
    u"weight",     u"general",    u"ice",       u"matter",     u"circle",     u"pair",
    u"include",    u"divide",     u"syllable",  u"felt",       u"perhaps",    u"pick",
    u"sudden",     u"count",      u"square",    u"reason",     u"length",     u"represent",
    u"art",        u"subject",    u"region",    u"energy",     u"hunt",       u"probable",
    u"bed",        u"brother",    u"egg",       u"ride",       u"cell",       u"believe",
    u"fraction",   u"forest",     u"sit",       u"race",       u"window",     u"store",
    u"summer",     u"train",      u"sleep",     u"prove",      u"lone",       u"leg",
    u"exercise",   u"wall",       u"catch",     u"mount",      u"wish",       u"sky",
    u"board",      u"joy",        u"winter",    u"sat",        u"written",    u"wild",
    u"instrument", u"kept",       u"glass",     u"grass",      u"cow",        u"job",
    u"edge",       u"sign",       u"visit",     u"past",       u"soft",       u"fun",
    u"bright",     u"gas",        u"weather",   u"month",      u"million",    u"bear",
    u"finish",     u"happy",      u"hope",      u"flower",     u"clothe",     u"strange",
    u"gone",       u"jump",       u"baby",      u"eight",      u"village",    u"meet",
    u"root",       u"buy",        u"raise",     u"solve",      u"metal",      u"whether",
    u"push",       u"seven",      u"paragraph", u"third",      u"shall",      u"held",
    u"hair",       u"describe",   u"cook",      u"floor",      u"either",     u"result",
    u"burn",       u"hill",       u"safe",      u"cat",        u"century",    u"consider",
    u"type",       u"law",        u"bit",       u"coast",      u"copy",       u"phrase",
    u"silent",     u"tall",       u"sand",      u"soil",       u"roll",       u"temperature",
    u"finger",     u"industry",   u"value",     u"fight",      u"lie",        u"beat",
    u"excite",     u"natural",    u"view",      u"sense",      u"ear",        u"else",
    u"quite",      u"broke",      u"case",      u"middle",     u"kill",       u"son",
    u"lake",       u"moment",     u"scale",     u"loud",       u"spring",     u"observe",
    u"child",      u"straight",   u"consonant", u"nation",     u"dictionary", u"milk",
    u"speed",      u"method",     u"organ",     u"pay",        u"age",        u"section",
    u"dress",      u"cloud",      u"surprise",  u"quiet",      u"stone",      u"tiny",
    u"climb",      u"cool",       u"design",    u"poor",       u"lot",        u"experiment",
    u"bottom",     u"key",        u"iron",      u"single",     u"stick",      u"flat",
    u"twenty",     u"skin",       u"smile",     u"crease",     u"hole",       u"trade",
    u"melody",     u"trip",       u"office",    u"receive",    u"row",        u"mouth",
    u"exact",      u"symbol",     u"die",       u"least",      u"trouble",    u"shout",
    u"except",     u"wrote",      u"seed",      u"tone",       u"join",       u"suggest",
    u"clean",      u"break",      u"lady",      u"yard",       u"rise",       u"bad",
    u"blow",       u"oil",        u"blood",     u"touch",      u"grew",       u"cent",
    u"mix",        u"team",       u"wire",      u"cost",       u"lost",       u"brown",
    u"wear",       u"garden",     u"equal",     u"sent",       u"choose",     u"fell",
    u"fit",        u"flow",       u"fair",      u"bank",       u"collect",    u"save",
    u"control",    u"decimal",    u"gentle",    u"woman",      u"captain",    u"practice",
    u"separate",   u"difficult",  u"doctor",    u"please",     u"protect",    u"noon",
    u"whose",      u"locate",     u"ring",      u"character",  u"insect",     u"caught",
    u"period",     u"indicate",   u"radio",     u"spoke",      u"atom",       u"human",
    u"history",    u"effect",     u"electric",  u"expect",     u"crop",       u"modern",
    u"element",    u"hit",        u"student",   u"corner",     u"party",      u"supply",
    u"bone",       u"rail",       u"imagine",   u"provide",    u"agree",      u"thus",
    u"capital",    u"chair",      u"danger",    u"fruit",      u"rich",       u"thick",
    u"soldier",    u"process",    u"operate",   u"guess",      u"necessary",  u"sharp",
    u"wing",       u"create",     u"neighbor",  u"wash",       u"bat",        u"rather",
    u"crowd",      u"corn",       u"compare",   u"poem",       u"string",     u"bell",
    u"depend",     u"meat",       u"rub",       u"tube",       u"famous",     u"dollar",
    u"stream",     u"fear",       u"sight",     u"thin",       u"triangle",   u"planet",
    u"hurry",      u"chief",      u"colony",    u"clock",      u"mine",       u"tie",
    u"enter",      u"major",      u"fresh",     u"search",     u"send",       u"yellow",
    u"gun",        u"allow",      u"print",     u"dead",       u"spot",       u"desert",
    u"suit",       u"current",    u"lift",      u"rose",       u"continue",   u"block",
    u"chart",      u"hat",        u"sell",      u"success",    u"company",    u"subtract",
    u"event",      u"particular", u"deal",      u"swim",       u"term",       u"opposite",
    u"wife",       u"shoe",       u"shoulder",  u"spread",     u"arrange",    u"camp",
    u"invent",     u"cotton",     u"born",      u"determine",  u"quart",      u"nine",
    u"truck",      u"noise",      u"level",     u"chance",     u"gather",     u"shop",
    u"stretch",    u"throw",      u"shine",     u"property",   u"column",     u"molecule",
    u"select",     u"wrong",      u"gray",      u"repeat",     u"require",    u"broad",
    u"prepare",    u"salt",       u"nose",      u"plural",     u"anger",      u"claim",
    u"continent",  u"oxygen",     u"sugar",     u"death",      u"pretty",     u"skill",
    u"women",      u"season",     u"solution",  u"magnet",     u"silver",     u"thank",
    u"branch",     u"match",      u"suffix",    u"especially", u"fig",        u"afraid",
    u"huge",       u"sister",     u"steel",     u"discuss",    u"forward",    u"similar",
    u"guide",      u"experience", u"score",     u"apple",      u"bought",     u"led",
    u"pitch",      u"coat",       u"mass",      u"card",       u"band",       u"rope",
    u"slip",       u"win",        u"dream",     u"evening",    u"condition",  u"feed",
    u"tool",       u"total",      u"basic",     u"smell",      u"valley",     u"nor",
    u"double",     u"seat",       u"arrive",    u"master",     u"track",      u"parent",
    u"shore",      u"division",   u"sheet",     u"substance",  u"favor",      u"connect",
    u"post",       u"spend",      u"chord",     u"fat",        u"glad",       u"original",
    u"share",      u"station",    u"dad",       u"bread",      u"charge",     u"proper",
    u"bar",        u"offer",      u"segment",   u"slave",      u"duck",       u"instant",
    u"market",     u"degree",     u"populate",  u"chick",      u"dear",       u"enemy",
    u"reply",      u"drink",      u"occur",     u"support",    u"speech",     u"nature",
    u"range",      u"steam",      u"motion",    u"path",       u"liquid",     u"log",
    u"meant",      u"quotient",   u"teeth",     u"shell",      u"neck",
};

// Words and Cumulative are parallel. Cumulative[i] is the share of the total weight held by words
// 0 through i, so it rises strictly and ends at exactly 1.
struct TVocabulary {
  std::vector<QString> Words;
  std::vector<double> Cumulative;  // running sum of the Zipf weights, last = 1
};

const TVocabulary& Vocab() {
  // An immediately called lambda fills a function-local static, so the table is built once, on the
  // first call. C++ makes any concurrent first callers wait for that one build.
  static const TVocabulary vocabulary = [] {
    TVocabulary v;
    double sum = 0;
    for (size_t rank = 0; rank < std::size(kWords); ++rank) {
      v.Words.push_back(QString::fromUtf16(kWords[rank]));
      // Rank r weighs 1/(r + 2.7). Rank 0 gets 1/2.7 ≈ 0.370, rank 1 gets 1/3.7 ≈ 0.270 and rank
      // 10 gets 1/12.7 ≈ 0.079. So the first word comes up about 1.37 times as often as the second
      // and 4.7 times as often as the eleventh; with a plain 1/(r + 1), the first would be twice
      // as likely as the second.
      sum += 1.0 / (static_cast<double>(rank) + 2.7);
      v.Cumulative.push_back(sum);
    }
    // Dividing by the total turns each running sum into a share of 1.
    for (double& c : v.Cumulative) c /= sum;
    // The division can round the last share just below 1, so it is set to exactly 1.0. Unit
    // returns less than 1, so every draw then lies below the last entry.
    v.Cumulative.back() = 1.0;
    return v;
  }();
  return vocabulary;
}

// Upper-cases only the first UTF-16 unit. An empty word is returned unchanged.
QString Capitalized(QString word) {
  if (!word.isEmpty()) word[0] = word[0].toUpper();
  return word;
}

}  // namespace

// Returns the same words that Word draws from, in table order.
const std::vector<QString>& TEnglishText::Vocabulary() { return Vocab().Words; }

// Draws u in [0, 1) and takes the first index whose cumulative share exceeds u. Word i is chosen
// when Cumulative[i-1] <= u < Cumulative[i], a span as wide as its normalized weight, and u = 0
// picks the first word. The returned reference points into the static table and stays valid for
// the rest of the program.
const QString& TEnglishText::Word() {
  const TVocabulary& v = Vocab();
  const double u = FRandom.Unit();
  const auto at = std::upper_bound(v.Cumulative.begin(), v.Cumulative.end(), u);
  // The clamp stops an end iterator from indexing past the table. With the last share set to 1, it
  // never takes effect for values that Unit returns.
  const size_t index = std::min(static_cast<size_t>(at - v.Cumulative.begin()), v.Words.size() - 1);
  return v.Words[index];
}

// Makes one Word draw per word, with spaces only between words. A count of zero or less gives an
// empty string.
QString TEnglishText::Words(int count) {
  QString text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += u' ';
    text += Word();
  }
  return text;
}

// Draws the length first, then the words, then the end mark. Each Chance call is one more draw
// from the generator, so changing the order or the conditions changes every later draw for the
// same seed.
QString TEnglishText::Sentence() {
  // Between(8, 24) reduces one Below(17) draw, so each length from 8 through 24 comes from a
  // single draw.
  const int count = FRandom.Between(8, 24);
  QString text = Capitalized(Word());
  for (int i = 1; i < count; ++i) {
    // A comma may come before word i only when i is from 4 to count - 3, so none falls among the
    // first four words or before either of the last two. With count = 8, that allows i = 4 or 5.
    // Because && short-circuits, Chance(6) uses a draw only inside that range.
    text += (i > 3 && i < count - 2 && FRandom.Chance(6)) ? u", " : u" ";
    text += Word();
  }
  // About 8 in 100 sentences end with '?' and the rest with '.'. No trailing space is added.
  text += FRandom.Chance(8) ? u'?' : u'.';
  return text;
}

// Works like Words but capitalizes each word. A count of zero or less gives an empty string.
QString TEnglishText::Title(int count) {
  QString text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += u' ';
    text += Capitalized(Word());
  }
  return text;
}

}  // namespace qp::gen
