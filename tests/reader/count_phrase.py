"""Counts where a phrase starts in an EPUB's text, independently of the
program: the spine documents' body text in order, split at white space; each
term of the phrase (split at spaces) must occur inside consecutive words,
ignoring ASCII case. Usage: count_phrase.py BOOK.epub "PHRASE"."""
import sys
import zipfile
import xml.etree.ElementTree as ET
from html.parser import HTMLParser
from posixpath import dirname, join, normpath
from urllib.parse import unquote


def local(tag):
    return tag.rsplit("}", 1)[-1]


class Body(HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside = 0
        self.skip = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag == "body":
            self.inside += 1
        elif tag in ("script", "style"):
            self.skip += 1
        self.parts.append(" " if tag in ("p", "div", "br", "h1", "h2", "h3", "h4", "li", "td", "tr") else "")

    def handle_endtag(self, tag):
        if tag == "body":
            self.inside -= 1
        elif tag in ("script", "style"):
            self.skip -= 1
        self.parts.append(" " if tag in ("p", "div", "h1", "h2", "h3", "h4", "li", "td", "tr") else "")

    def handle_data(self, data):
        if self.inside and not self.skip:
            self.parts.append(data)


def words_of(path):
    z = zipfile.ZipFile(path)
    container = ET.fromstring(z.read("META-INF/container.xml"))
    opf_path = next(e.get("full-path") for e in container.iter() if local(e.tag) == "rootfile")
    opf = ET.fromstring(z.read(opf_path))
    items = {e.get("id"): e.get("href") for e in opf.iter() if local(e.tag) == "item"}
    words = []
    for e in opf.iter():
        if local(e.tag) == "itemref":
            doc = normpath(join(dirname(opf_path), unquote(items[e.get("idref")].split("#")[0])))
            parser = Body()
            parser.feed(z.read(doc).decode("utf-8"))
            words += "".join(parser.parts).split()
    return words


def fold(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def count(words, phrase):
    terms = [fold(t) for t in phrase.split()]
    folded = [fold(w) for w in words]
    return sum(1 for s in range(len(folded) - len(terms) + 1)
               if all(terms[k] in folded[s + k] for k in range(len(terms))))


if __name__ == "__main__":
    print(count(words_of(sys.argv[1]), sys.argv[2]))
