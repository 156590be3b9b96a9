#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/orvane: replies an Orvane instance
sends (discovery, pages of jobs, audit events and library records, a queue
summary, API clients, a publication), error bodies, a session header list,
base addresses and profile files, including the awkward forms the client
must refuse or tolerate (wrong types, huge cursors, time offsets, nulls).

Usage: make_orvane_seeds.py   (writes next to itself)
"""
import json
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "orvane")
T = "2025-01-02T03:04:05.123456789+02:00"

seeds = {
    "discovery.json": {
        "instance": {"id": "i1", "name": "Test", "created_at": T, "updated_at": "2025-01-02T03:04:05Z"},
        "api_version": "v1", "server_version": "1.0", "renderer_version": "r1", "renderer_api_version": "v1",
        "folv_schema": {"minimum_template_schema": "1.0.0", "maximum_template_schema": "1.4.0"},
        "folv_package_formats": ["folv-envelope-v3"], "capabilities": ["management.discovery", "operations.health"],
    },
    "discovery-wrong-types.json": {"instance": {"id": 1}, "capabilities": "x", "API_VERSION": "v1"},
    "jobs-page.json": {
        "items": [{"sequence": 18446744073709551615, "id": "j1", "status": "done", "template_id": "t",
                   "template_version": 3, "renderer_version": "r", "created_at": T, "started_at": None,
                   "finished_at": "2025-01-02T03:04:05Z", "updated_at": T, "extra": [1, {"a": None}]}],
        "next_after": 18446744073709551615,
    },
    "audit-page.json": {
        "items": [{"sequence": 2, "id": "a1", "occurred_at": T, "actor_type": "user", "action": "x",
                   "resource_type": "job", "outcome": "ok", "metadata": {"n": 1.5e300, "l": [True, None, "<&>"]}}],
        "next_after": 0,
    },
    "queue.json": {"queued": -1, "processing": 9223372036854775807, "oldest_queued_at": "0001-01-01T00:00:00Z"},
    "api-clients.json": {"items": [{"id": "c", "name": "n", "token_prefix": "p", "permissions": None,
                                    "created_at": T, "revoked_at": T}]},
    "created-client.json": {"client": {"id": "c", "permissions": ["a"]}, "token": "t"},
    "library-pages.json": {"items": [{"id": "d1", "template_id": "t1", "revision": "r", "content_size": -5,
                                      "version": 1, "published_at": T, "archived_at": None}], "next_after": 1},
    "publication.json": {"template_id": "t", "revision": "r", "version": 2, "updated_at": T},
    "error-body.json": {"error": {"code": "template_revision_conflict", "message": "  stale  "}},
    "error-body-blank.json": {"error": {"code": " ", "message": 5}},
    "profiles.json": [
        {"id": "0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b", "name": "Acme", "base_url": "HTTPS://Example.test:8443/",
         "allow_insecure_local_http": False, "created_at": T, "updated_at": "2025-01-02T03:04:05Z"},
        {"id": "{0B6F6C1E-8C1D-4A3E-9F1B-2C3D4E5F6A7C}", "name": "dev", "base_url": "http://[::1]:8080",
         "allow_insecure_local_http": True},
    ],
}
texts = {
    "number-overflow.json": '{"next_after": 18446744073709551616, "items": [1.0]}',
    "deep.json": "[" * 200 + "]" * 200,
    "truncated.json": '{"instance":{"id":"i',
    "header-list.txt": " a, ,b ,, c",
    "url-https.txt": "  HTTPS://Example.test:8443/ ",
    "url-loopback.txt": "http://localhost.:9",
    "url-credentials.txt": "https://u:p@h/?q#f",
    "url-ipv6-bad.txt": "https://[::1:80",
    "profiles-bad-id.json": '[{"id":"p1","name":"x","base_url":"https://a.test"}]',
    "empty.txt": "",
}

os.makedirs(OUT, exist_ok=True)
for name, value in seeds.items():
    with open(os.path.join(OUT, name), "w") as f:
        json.dump(value, f)
for name, text in texts.items():
    with open(os.path.join(OUT, name), "w") as f:
        f.write(text)
