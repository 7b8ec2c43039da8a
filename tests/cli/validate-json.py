#!/usr/bin/python3
"""Validates one JSON document against a JSON Schema (draft 2020-12).

usage: validate-json.py SCHEMA DOCUMENT

Prints each error and exits 1 when the document does not validate, or the
schema itself is not a valid draft 2020-12 schema; exits 0 and prints
nothing otherwise.
"""
import json
import sys

from jsonschema import Draft202012Validator

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    document = json.load(f)

Draft202012Validator.check_schema(schema)
errors = sorted(Draft202012Validator(schema).iter_errors(document), key=lambda e: list(e.absolute_path))
for error in errors:
    print("/".join(str(p) for p in error.absolute_path) + ": " + error.message)
sys.exit(1 if errors else 0)
