#!/usr/bin/env python3
"""Checks the daemon's API description with a JSON Schema library.

Usage:
  check_openapi.py document DOC.json
      DOC.json must validate against the OpenAPI 3.1 schema kept beside this
      script, every schema under components must be a valid 2020-12 schema,
      and every "$ref" in it must resolve.
  check_openapi.py replies DOC.json REPLIES.jsonl
      REPLIES.jsonl holds one JSON object per line with the members "method",
      "target" (as sent), "status", "content_type" and "body" (text). Each
      reply must validate against what DOC.json says its route answers with
      that status: the route's own response or else its "default".
      Preflights (OPTIONS) are the CORS layer's and are skipped.

Prints one line per fault and exits 1 when there is any.
"""
import json
import os
import re
import sys

import jsonschema
from jsonschema import Draft202012Validator

HERE = os.path.dirname(os.path.abspath(__file__))
META_SCHEMA = os.path.join(HERE, "openapi-3.1-schema.json")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def resolve(doc, ref):
    if not ref.startswith("#/"):
        raise KeyError(ref)
    node = doc
    for part in ref[2:].split("/"):
        node = node[part.replace("~1", "/").replace("~0", "~")]
    return node


def refs_in(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref" and isinstance(value, str):
                yield value
            else:
                yield from refs_in(value)
    elif isinstance(node, list):
        for value in node:
            yield from refs_in(value)


def check_document(doc):
    faults = []
    validator = Draft202012Validator(load(META_SCHEMA))
    for error in validator.iter_errors(doc):
        path = "/".join(str(p) for p in error.absolute_path)
        faults.append(f"document at /{path}: {error.message}")
    for name, schema in doc.get("components", {}).get("schemas", {}).items():
        try:
            Draft202012Validator.check_schema(schema)
        except jsonschema.SchemaError as e:
            faults.append(f"schema {name}: {e.message}")
    for ref in refs_in(doc):
        try:
            resolve(doc, ref)
        except (KeyError, TypeError):
            faults.append(f"unresolved $ref {ref}")
    return faults


def template_regex(template):
    parts = re.split(r"(\{[^}]+\})", template)
    out = "".join("[^/]+" if p.startswith("{") else re.escape(p) for p in parts)
    return re.compile("^" + out + "$")


def reply_schema(doc, operation, status):
    responses = operation.get("responses", {}) if operation else {}
    response = responses.get(str(status)) or responses.get("default")
    if response is None:
        response = doc["components"]["responses"]["Error"] if not operation else None
    if response is None:
        return None, False
    if "$ref" in response:
        response = resolve(doc, response["$ref"])
    content = response.get("content")
    if not content:
        return None, True
    return content["application/json"]["schema"], True


def check_replies(doc, replies_path):
    faults = []
    routes = []
    for template, item in doc["paths"].items():
        routes.append((template_regex(template), item))
    with open(replies_path, encoding="utf-8") as f:
        lines = [line for line in f if line.strip()]
    for number, line in enumerate(lines, 1):
        r = json.loads(line)
        method = r["method"].lower()
        if method == "options":
            continue
        path = r["target"].split("?", 1)[0]
        operation = None
        for regex, item in routes:
            if regex.match(path) and method in item:
                operation = item[method]
                break
        where = f"reply {number} ({r['method']} {path[:60]} -> {r['status']})"
        schema, described = reply_schema(doc, operation, r["status"])
        if not described:
            faults.append(f"{where}: status not described")
            continue
        if schema is None:
            if r["body"]:
                faults.append(f"{where}: body where none is described")
            continue
        if "json" not in r.get("content_type", ""):
            faults.append(f"{where}: content type {r.get('content_type')!r} is not JSON")
            continue
        try:
            body = json.loads(r["body"])
        except ValueError:
            faults.append(f"{where}: body is not JSON")
            continue
        # The references point into the document ("#/components/..."), so
        # the schema is checked as part of a root that carries them.
        root = {"components": doc["components"], "allOf": [schema]}
        validator = Draft202012Validator(root)
        for error in validator.iter_errors(body):
            at = "/".join(str(p) for p in error.absolute_path)
            faults.append(f"{where} at /{at}: {error.message[:200]}")
    return faults


def main(argv):
    if len(argv) == 3 and argv[1] == "document":
        faults = check_document(load(argv[2]))
    elif len(argv) == 4 and argv[1] == "replies":
        faults = check_replies(load(argv[2]), argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
